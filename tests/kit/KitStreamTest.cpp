// SPDX-License-Identifier: GPL-3.0-or-later
// The kit's controls in the component text form: what they write, and what comes back.
#include "ComponentStream.h"
#include "Display.h"
#include "Indicator.h"
#include "KitResources.h"
#include "KitTestUtil.h"
#include "Knob.h"
#include "Labels.h"
#include "StdControls.h"

#include <QDir>
#include <QFile>

namespace {

std::string S(const QByteArray &b) {
    return b.toStdString();
}

QByteArray ReadData(const QString &name) {
    QFile f(QStringLiteral(KIT_TEST_DATA "/%1").arg(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

class KitStreamTest : public HostWindow {};

TEST_F(KitStreamTest, TheKitRegistersItsClassesInOrder) {
    // The registry holds exactly the kit's classes, in the kit's order (the list itself is checked
    // with the wire box's tests).
    QStringList registered, kit;
    for (const TComponentClass *c : RegisteredClasses())
        registered << c->Name();
    for (const TComponentClass *c : KitClasses())
        kit << c->Name();
    EXPECT_EQ(registered.size(), 21);
    EXPECT_EQ(registered, kit);
    EXPECT_TRUE(TSmallKnob::StaticClass().InheritsFrom(TKnob::StaticClass()));
    EXPECT_TRUE(TSetter::StaticClass().InheritsFrom(TCustomIndicator::StaticClass()));
    EXPECT_TRUE(TCustomIndicator::StaticClass().Abstract());
}

TEST_F(KitStreamTest, WhatEachControlWritesWhenNew) {
    // Defaults are left out; Active and DefaultValue are always written; a knob's size, hint and
    // clickers never are.
    struct Case {
        const char *what;
        TComponent *(*make)(QWidget *);
        const char *text;
    };
    const Case cases[] = {
        {"indicator", [](QWidget *p) -> TComponent * { return Create<TIndicator>(nullptr, p); },
         "object TIndicator\n  Left = 0\n  Top = 0\n  Width = 9\n  Height = 4\n  Active = False\nend\n"},
        {"setter", [](QWidget *p) -> TComponent * { return Create<TSetter>(nullptr, p); },
         "object TSetter\n  Left = 0\n  Top = 0\n  Width = 9\n  Height = 6\n  DefaultValue = 64\nend\n"},
        {"knob", [](QWidget *p) -> TComponent * { return Create<TKnob>(nullptr, p); },
         "object TKnob\n  Left = 0\n  Top = 0\n  MinValue = 0\n  MaxValue = 127\n  Value = 64\n  StepSize = "
         "1\n"
         "  Transparent = False\n  Color = clWhite\nend\n"},
        {"display", [](QWidget *p) -> TComponent * { return Create<TDisplay>(nullptr, p); },
         "object TDisplay\n  Left = 0\n  Top = 0\n  Caption = '0.57'\nend\n"},
        {"text label", [](QWidget *p) -> TComponent * { return Create<TTextLabel>(nullptr, p); },
         nullptr}, // checked below: its size depends on the font found
        {"box", [](QWidget *p) -> TComponent * { return Create<TBox>(nullptr, p); },
         "object TBox\n  Left = 0\n  Top = 0\n  Width = 50\n  Height = 50\nend\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TComponent *comp = c.make(&Host);
        const QByteArray text = ComponentToText(*comp);
        if (c.text)
            EXPECT_EQ(S(text), S(QByteArray(c.text).replace("\n", "\r\n")));
        else
            EXPECT_TRUE(text.contains("  Enabled = False\r\n  Transparent = True\r\nend\r\n")) << S(text);
        comp->Free();
    }
}

TEST_F(KitStreamTest, KnobWithDisplayAndSetterComesBackLinkedInANewOwner) {
    auto *face = Create<TBox>(nullptr, &Host);
    face->SetName("Face");
    face->setGeometry(0, 0, 200, 100);
    auto *knob = Create<TKnob>(face, face);
    knob->SetName("Knob1");
    auto *display = Create<TDisplay>(face, face);
    display->SetName("Display1");
    auto *setter = Create<TSetter>(face, face);
    setter->SetName("Setter1");
    display->SetDisplayFormats({dfSigned, dfNote});
    knob->SetDisplay(display);
    knob->SetSetter(setter);
    knob->SetStepSize(2);
    knob->SetValue(70);
    knob->SetTransparent(true);
    knob->move(10, 20);
    const QByteArray text = ComponentToText(*face);

    auto *other = Create<TBox>(nullptr, &Host);
    other->SetName("Other");
    auto *copy = TextToComponent(text, other, other);
    auto *k = dynamic_cast<TKnob *>(copy->FindComponent("Knob1"));
    auto *d = dynamic_cast<TDisplay *>(copy->FindComponent("Display1"));
    auto *s = dynamic_cast<TSetter *>(copy->FindComponent("Setter1"));
    ASSERT_TRUE(k && d && s);
    EXPECT_EQ(k->Display(), d);
    EXPECT_EQ(d->LinkedKnob(), k);
    EXPECT_EQ(k->Setter(), s);
    EXPECT_EQ(s->LinkedKnob(), k);
    EXPECT_EQ(k->Value(), 70);
    EXPECT_EQ(k->StepSize(), 2);
    EXPECT_EQ(d->Caption(), "6"); // signed: 70 - 64
    EXPECT_EQ(k->Hint(), "6");
    EXPECT_FALSE(s->Active());
    EXPECT_EQ(k->pos(), QPoint(10, 20));
    EXPECT_EQ(k->size(), QSize(29, 32));
    EXPECT_EQ(k->ComponentCount(), 2); // its own two clickers, not four
    EXPECT_EQ(d->height(), 15);
    // Same values, same looks.
    k->Loaded(); // harmless a second time
    EXPECT_EQ(k->grab().toImage(), knob->grab().toImage());
    EXPECT_EQ(d->grab().toImage(), display->grab().toImage());
    // A click on the copied setter sets the copied knob only.
    s->SetDefaultValue(64);
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(4, 3));
    EXPECT_EQ(k->Value(), 64);
    EXPECT_EQ(knob->Value(), 70);
    EXPECT_TRUE(s->Active());
    // Removing the display clears the knob's link.
    d->Free();
    EXPECT_EQ(k->Display(), nullptr);
    face->Free();
    other->Free();
}

TEST_F(KitStreamTest, TestFilesRoundTripAfterTheirFirstLoad) {
    for (const QString &name : QDir(QStringLiteral(KIT_TEST_DATA)).entryList({"*.txt"})) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray original = ReadData(name);
        TComponent *first = TextToComponent(original, nullptr, &Host);
        const QByteArray w1 = ComponentToText(*first);
        TComponent *second = TextToComponent(w1, nullptr, &Host);
        const QByteArray w2 = ComponentToText(*second);
        EXPECT_EQ(S(w1), S(w2));
        // This one is written as the writer writes it (the other holds a picture that Qt encodes
        // its own way, and sizes that depend on the style).
        if (name == "face.txt")
            EXPECT_EQ(S(w1), S(original));
        first->Free();
        second->Free();
    }
}

TEST_F(KitStreamTest, PicturesMustBePng) {
    QByteArray text = "object TImage\r\n  Picture.Data = {00112233}\r\nend\r\n";
    try {
        TextToComponent(text, nullptr, &Host);
        ADD_FAILURE();
    } catch (const EReadError &e) {
        EXPECT_EQ(e.Message(), "Error reading TImage.Picture.Data: The picture is not PNG data");
        EXPECT_EQ(e.Line(), 2);
    }
    EXPECT_TRUE(Host.children().isEmpty());
}

} // namespace
