// SPDX-License-Identifier: GPL-3.0-or-later
// Module panels: selection, dragging, dropping, copying, the column layout, names and definitions.
#include "WiringTestUtil.h"

#include "ComponentStream.h"
#include "Knob.h"
#include "ObjectText.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <algorithm>

namespace {
// Module classes of a module library.
class TOsc : public TModule {
    KORVANE_COMPONENT(TOsc)
public:
    explicit TOsc(QWidget *parent = nullptr) : TModule(parent) {}
};
class TOscSync : public TOsc {
    KORVANE_COMPONENT(TOscSync)
public:
    explicit TOscSync(QWidget *parent = nullptr) : TOsc(parent) {}
};
class TOscSyncFree : public TOscSync { // has no section of its own
    KORVANE_COMPONENT(TOscSyncFree)
public:
    explicit TOscSyncFree(QWidget *parent = nullptr) : TOscSync(parent) {}
};
// A control whose class is not registered: a copy of a module holding it cannot be read.
class TStranger : public QWidget, public TComponent {
    KORVANE_COMPONENT(TStranger)
public:
    explicit TStranger(QWidget *parent = nullptr) : QWidget(parent), TComponent(this) {}
};
} // namespace

// The second argument names the parent class, giving the chain TOscSyncFree, TOscSync, TOsc,
// TModule that loading from a library follows. Defining a class does not register it:
// ModuleLibraryTest registers the first three for its own tests, and TStranger stays unregistered
// so that reading it fails. The empty functions add no properties.
KORVANE_DEFINE_CLASS(TOsc, TComponentClassOf<TModule>(), [](TPropertyTable &) {})
KORVANE_DEFINE_CLASS(TOscSync, TComponentClassOf<TOsc>(), [](TPropertyTable &) {})
KORVANE_DEFINE_CLASS(TOscSyncFree, TComponentClassOf<TOscSync>(), [](TPropertyTable &) {})
KORVANE_DEFINE_CLASS(TStranger, TControlClass(), [](TPropertyTable &) {})

class ModuleTest : public WiringWindow {};

TEST_F(ModuleTest, NewModuleDefaults) {
    // Made without owner, parent or panel, so the values checked are the module's own defaults.
    // The title starts as "Module" while the name stays empty.
    auto *m = Create<TModule>(nullptr, nullptr);
    EXPECT_EQ(m->size(), QSize(250, 60));
    EXPECT_EQ(m->Title(), "Module");
    EXPECT_EQ(m->Name(), "");
    EXPECT_FALSE(m->Selected());
    EXPECT_TRUE(m->UseSkin() && m->GeneratesCode() && m->GeneratesResource());
    m->Free();
}

TEST_F(ModuleTest, DragStartsOnlyBeyondEightPixelsRounded) {
    // The straight-line distance is rounded and must exceed 8: (6, 6) is about 8.49 pixels, rounds
    // to 8 and does not start a drag, while 9 pixels in either direction does.
    const struct {
        QPoint Offset;
        bool Moves;
    } table[] = {{{9, 0}, true}, {{6, 6}, false}, {{8, 0}, false}, {{-9, 0}, true}};
    for (const auto &row : table) {
        auto *m = AddModule(250, 150);
        const QPoint from = At(m, QPoint(120, 40));
        Press(from);
        Move(from + row.Offset);
        // Checked before the release, while the drag is still under way; the outline rectangle
        // exists only for that time.
        EXPECT_EQ(m->Moved(), row.Moves) << row.Offset.x() << "," << row.Offset.y();
        EXPECT_EQ(ShownRects(), row.Moves ? 1 : 0);
        Release(from + row.Offset);
        EXPECT_EQ(ShownRects(), 0);
        // The press selects the module whether or not a drag follows.
        EXPECT_TRUE(m->Selected());
        // A small offset moves nothing; 9 pixels snap back to the same grid place.
        EXPECT_EQ(m->pos(), QPoint(250, 150));
        // Each row needs an empty column, since a module left at this place would take part in the
        // layout of the next row's drop.
        m->Free();
    }
}

TEST_F(ModuleTest, ClicksSelectCtrlTogglesAndASelectedOneKeepsTheSelection) {
    auto *a = AddModule(0, 0);
    auto *b = AddModule(250, 0);
    auto *c = AddModule(500, 0);
    // Press and release at the same point with no move between them, so this can never turn into a
    // drag.
    const auto click = [this](TModule *m, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        Press(At(m, QPoint(120, 40)), mods);
        Release(At(m, QPoint(120, 40)), mods);
    };
    click(a);
    click(b, Qt::ControlModifier);
    EXPECT_TRUE(a->Selected() && b->Selected() && !c->Selected());
    click(a); // already selected: the others stay selected
    EXPECT_TRUE(a->Selected() && b->Selected());
    click(b, Qt::ControlModifier);
    EXPECT_FALSE(b->Selected());
    // A plain click on an unselected module clears the rest of the selection, unlike the click on
    // a above.
    click(c);
    EXPECT_TRUE(!a->Selected() && !b->Selected() && c->Selected());
    // The title shows the selection.
    TEditLabel *title = c->TitleLabel();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Color(), clWhite);
    EXPECT_FALSE(title->Transparent());
    EXPECT_EQ(a->TitleLabel()->Color(), clSilver);
    EXPECT_TRUE(a->TitleLabel()->Transparent());
}

TEST_F(ModuleTest, PressOnAJackOrKnobNeitherSelectsNorDragsTheModule) {
    auto *m = AddModule(250, 0);
    auto *jack = AddJack<TInput>(m, 20, 30, QStringLiteral("In"));
    auto *knob = Create<TKnob>(m, m);
    knob->move(100, 20);
    knob->show();
    // The casts give the list one element type, as the two pointers have different classes.
    for (QWidget *w : {static_cast<QWidget *>(jack), static_cast<QWidget *>(knob)}) {
        const QPoint from = At(w, QPoint(w->width() / 2, w->height() / 2));
        Press(from);
        // An offset of (40, 30) is 50 pixels, far beyond the drag threshold, so a module that
        // received the press would certainly start to move.
        Move(from + QPoint(40, 30));
        Release(from + QPoint(40, 30));
        EXPECT_FALSE(m->Selected());
        EXPECT_FALSE(m->Moved());
        EXPECT_EQ(m->pos(), QPoint(250, 0));
    }
}

TEST_F(ModuleTest, DropPushesDownInItsColumn) {
    auto *a = AddModule(0, 0);
    auto *b = AddModule(250, 0);
    // The drop point is (250 - 250, 0 + 30) = (0, 30), inside the 60 rows that a covers, so b is
    // pushed down to 60 while a keeps its place.
    Drag(At(b, QPoint(120, 30)), At(b, QPoint(120, 30)) + QPoint(-250, 30));
    EXPECT_EQ(b->pos(), QPoint(0, 60)) << "starts at the bottom of the module above";
    EXPECT_EQ(a->pos(), QPoint(0, 0));
    // The tab order follows the layout from top to bottom, so the dropped module comes after the
    // one above it.
    EXPECT_EQ(a->TabOrder(), 0);
    EXPECT_EQ(b->TabOrder(), 1);
}

TEST_F(ModuleTest, DropLeftOfOrAboveTheOriginLandsAtZero) {
    auto *m = AddModule(250, 30);
    // Unclamped, the module would land at (250 - 400, 30 - 100) = (-150, -70); each negative
    // coordinate becomes 0.
    Drag(At(m, QPoint(120, 30)), At(m, QPoint(120, 30)) + QPoint(-400, -100));
    EXPECT_EQ(m->pos(), QPoint(0, 0));
}

TEST_F(ModuleTest, WithoutSnappingPositionsStayButTheColumnsStillForm) {
    Panel->SetSnapActive(false);
    auto *a = AddModule(0, 0);
    auto *b = AddModule(300, 0);
    // The target is (300 - 287, 0 + 27) = (13, 27). It overlaps a on the screen but has another
    // left edge, so b counts as a separate column and is not pushed down.
    Drag(At(b, QPoint(120, 30)), At(b, QPoint(120, 30)) + QPoint(-287, 27));
    EXPECT_EQ(b->pos(), QPoint(13, 27)) << "not rounded; a new column at 13";
    // b lies behind a now (a press sends a module to the back): take it where a does not cover it.
    Drag(At(b, QPoint(245, 30)), At(b, QPoint(245, 30)) + QPoint(-13, 3));
    EXPECT_EQ(b->pos(), QPoint(0, 60)) << "same column as a: pushed below it";
    EXPECT_EQ(a->pos(), QPoint(0, 0));
}

TEST_F(ModuleTest, CtrlDragCopiesTheSelectionAndSelectsTheCopies) {
    auto *a = AddModule(0, 0, QStringLiteral("Module0"));
    auto *b = AddModule(0, 60, QStringLiteral("Module1"));
    auto *out = AddJack<TOutput>(a, 200, 30, QStringLiteral("Out"));
    auto *in = AddJack<TInput>(b, 20, 30, QStringLiteral("In"));
    // The one wire of the test; the count at the end shows that copying adds none.
    out->ConnectTo(in);
    const auto click = [this](TModule *m, Qt::KeyboardModifiers mods) {
        Press(At(m, QPoint(120, 40)), mods);
        Release(At(m, QPoint(120, 40)), mods);
    };
    click(a, Qt::NoModifier);
    click(b, Qt::ControlModifier);
    click(b, Qt::ControlModifier); // deselects b again ...
    EXPECT_FALSE(b->Selected());
    const QPoint from = At(b, QPoint(120, 40));
    Press(from, Qt::ControlModifier);
    // The first move passes the threshold and starts the drag, the second carries it to the final
    // offset. Without a move the Ctrl press and release would only toggle the selection, as in the
    // clicks above.
    Move(from + QPoint(120, 0), Qt::ControlModifier);
    Move(from + QPoint(250, 0), Qt::ControlModifier);
    EXPECT_TRUE(b->Selected()) << "... and dragging it with Ctrl selects it again";
    // One rectangle for each selected module, a and b, although only b is held by the mouse.
    EXPECT_EQ(ShownRects(), 2);
    Release(from + QPoint(250, 0), Qt::ControlModifier);
    EXPECT_EQ(ShownRects(), 0);
    ASSERT_EQ(Panel->ModuleCount(), 4);
    // The selection passes from the originals to the copies, and the originals do not move.
    EXPECT_FALSE(a->Selected() || b->Selected());
    EXPECT_EQ(a->pos(), QPoint(0, 0));
    EXPECT_EQ(b->pos(), QPoint(0, 60));
    std::vector<TCustomModule *> copies;
    // The copies are found by leaving out the originals, so nothing depends on the order in which
    // the panel lists its modules.
    for (int i = 0; i < Panel->ModuleCount(); ++i)
        if (TCustomModule *m = Panel->GetModule(i); m != a && m != b)
            copies.push_back(m);
    ASSERT_EQ(copies.size(), 2u);
    // Sorted by height, copies[0] is the copy of a and copies[1] that of b, each 250 to the right
    // of its original.
    std::sort(copies.begin(), copies.end(), [](auto *x, auto *y) { return x->y() < y->y(); });
    EXPECT_EQ(copies[0]->pos(), QPoint(250, 0));
    EXPECT_EQ(copies[1]->pos(), QPoint(250, 60));
    for (TCustomModule *c : copies) {
        EXPECT_TRUE(c->Selected());
        EXPECT_EQ(c->Tag(), 0) << "no module keeps the copy mark";
        // Module0 and Module1 are taken, so the copies get the next two free names; which copy
        // gets which is left open.
        EXPECT_TRUE(c->Name() == "Module2" || c->Name() == "Module3") << c->Name().toStdString();
        ASSERT_NE(c->TitleLabel(), nullptr);
        // A copied reference must point to the label inside the copy. If it still led to the
        // original's label, changing the copy's title would change the wrong module.
        EXPECT_EQ(c->TitleLabel()->Owner(), c) << "the copy's title is its own label";
        EXPECT_TRUE(c->isVisible());
    }
    auto *copiedOut = dynamic_cast<TConnector *>(copies[0]->FindComponent(QStringLiteral("Out")));
    ASSERT_NE(copiedOut, nullptr);
    EXPECT_TRUE(copiedOut->Connections().empty()) << "a copy carries jacks, not connections";
    EXPECT_EQ(Panel->WireCount(), 1);
}

TEST_F(ModuleTest, CopyThatFailsHalfWayLeavesNoMarkAndNoHalfCopy) {
    auto *a = AddModule(0, 0, QStringLiteral("A"));
    // Owned by a and placed on it, so it is written out as part of a's copy and the error appears
    // only when that copy is read back.
    auto *stranger = Create<TStranger>(a, a); // its class cannot be found when the copy is read
    stranger->SetName(QStringLiteral("Odd"));
    auto *b = AddModule(0, 60, QStringLiteral("B"));
    b->SetTagControl(&Host);
    b->SetTag(5);
    // Both modules end up selected, so one drag copies two. The count of 3 below depends on b
    // being copied before a.
    Press(At(b, QPoint(120, 40)));
    Release(At(b, QPoint(120, 40)));
    Press(At(a, QPoint(120, 40)), Qt::ControlModifier); // select a as well
    Release(At(a, QPoint(120, 40)), Qt::ControlModifier);
    Drag(At(b, QPoint(120, 40)), At(b, QPoint(120, 40)) + QPoint(250, 0), Qt::ControlModifier);
    // The failure is reported once and does not end the test with an exception. ASSERT is needed
    // because the next line reads element 0.
    ASSERT_EQ(Reported.size(), 1u);
    EXPECT_TRUE(Reported[0].contains("Class TStranger not found"));
    // The mark is kept in Tag while copying, so the originals and the finished copy are all
    // searched for a leftover.
    for (int i = 0; i < Panel->ModuleCount(); ++i)
        EXPECT_NE(Panel->GetModule(i)->Tag(), CopyMark);
    EXPECT_EQ(Panel->ModuleCount(), 2 + 1) << "the copy of b was made before the error; none of a";
    EXPECT_EQ(ShownRects(), 0);
}

TEST_F(ModuleTest, DeletedTitleLabelIsForgotten) {
    auto *m = AddModule(0, 0);
    // The module holds a pointer to the label and must clear it when the label is freed from
    // outside.
    m->TitleLabel()->Free();
    EXPECT_EQ(m->TitleLabel(), nullptr);
    m->SetSelected(true); // would touch the dead label
    m->SetTitle(QStringLiteral("Filter"));
    // The title is kept by the module itself, so it can be set and read with no label to show it.
    EXPECT_EQ(m->Title(), "Filter");
}

TEST_F(ModuleTest, TitleFollowsIntoTheLabel) {
    auto *m = AddModule(0, 0);
    m->SetTitle(QStringLiteral("Envelope"));
    EXPECT_EQ(m->TitleLabel()->Caption(), "Envelope");
    // Setting the label later does not touch its caption, except while loading.
    auto *other = Create<TEditLabel>(m, m);
    // The caption differs from the module's title, so a title written into the label on assignment
    // would be noticed.
    other->SetCaption(QStringLiteral("keep"));
    m->SetTitleLabel(other);
    EXPECT_EQ(other->Caption(), "keep");
}

// ---------------------------------------------------------------------------------------------
// Names and definitions

TEST(ModuleNames, UniqueNameTakesTheFirstFreeOfTheSeries) {
    // As many numbers are tried as the owner has components, counting the module that asks. The
    // first row has three components, so Module0 to Module2 are candidates and Module1 is the
    // first one free. When every candidate is taken the result is empty, as in the second row.
    const struct {
        std::vector<QString> Others;
        QString Own;
        QString Expected;
    } table[] = {
        {{"Module0", "Module2"}, "", "Module1"},
        {{}, "Module0", ""},           // its own name counts; only component
        {{"x"}, "Module0", "Module1"}, // two components: candidates 0 and 1
        {{"MODULE0"}, "", "Module1"},  // the owner's lookup ignores case
    };
    for (const auto &row : table) {
        auto *owner = Create<TModule>(nullptr, nullptr);
        for (const QString &n : row.Others) {
            auto *o = Create<TInput>(owner, nullptr);
            o->SetName(n);
        }
        auto *m = Create<TModule>(owner, nullptr);
        m->SetName(row.Own);
        EXPECT_EQ(m->UniqueName(), row.Expected) << row.Own.toStdString();
        // Everything made in this round is owned by owner, the inputs without a parent included,
        // and goes with it.
        owner->Free();
    }
}

TEST(ModuleNames, DumpTextLines) {
    auto *m = Create<TModule>(nullptr, nullptr);
    // The module is both owner and parent of the input, which is why the dump lists it under
    // Controls and again under Components.
    auto *in = Create<TInput>(m, m);
    in->SetName(QStringLiteral("In1"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    m->DumpText(out);
    // The first line is the same fixed word for a TModule; the real class follows as ClassName.
    // With no title label set, the TitleLabel line is left out altogether.
    EXPECT_EQ(out.data(),
              QByteArray("TCustomModule\r\n  ClassName 'TModule'\r\n  Controls(\r\n  'In1': TInput\r\n"
                         "  )\r\n  Components(\r\n  'In1': TInput\r\n  )\r\nEnd\r\n"));
    auto *label = Create<TEditLabel>(m, m);
    label->SetName(QStringLiteral("Title"));
    label->SetCaption(QStringLiteral("Mixer"));
    m->SetTitleLabel(label);
    QBuffer out2;
    out2.open(QIODevice::WriteOnly);
    m->DumpText(out2);
    // Only the end is compared: the text starts at the bracket closing the component list, so the
    // title line must come directly after it, with the label's name first and its caption second.
    EXPECT_TRUE(out2.data().endsWith("  )\r\n  TitleLabel : 'Title' 'Mixer'\r\nEnd\r\n"));
    m->Free();
}

// Registers the library classes around each test and removes them afterwards, so that the global
// class list is the same for the tests that follow.
class ModuleLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const TComponentClass *c : Classes())
            RegisterClass(*c);
    }
    void TearDown() override {
        for (const TComponentClass *c : Classes())
            UnRegisterClass(*c);
    }
    static std::vector<const TComponentClass *> Classes() {
        return {&TOsc::StaticClass(), &TOscSync::StaticClass(), &TOscSyncFree::StaticClass()};
    }
    // Writes the text to a fixed name in the temporary directory and returns the path. A second
    // call replaces the earlier contents, so each test holds one library at a time.
    QString Library(const QByteArray &text) {
        const QString name = Dir.filePath(QStringLiteral("Modules.Res"));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file object is closed when the function returns, which flushes the text before
        // anyone opens the library to read it.
        f.write(text);
        return name;
    }
    QTemporaryDir Dir;
};

namespace {
// The later section names the same jack (making it red) and adds one; the TOscSync header ends
// with LF alone, as a Linux editor writes it.
const QByteArray LibraryText =
    "object TModule\r\n  Title = 'Plain'\r\nend\r\n"
    "object TOscSync\n  Title = 'Synced'\n  object Out: TOutput\n    WireColor = clRed\n"
    "  end\n  object Sync: TInput\n    Left = 40\n  end\nend\n"
    "OBJECT tosc\r\n  Title = 'Oscillator'\r\n  object Out: TOutput\r\n    Left = 200\r\n"
    "    Top = 30\r\n  end\r\nend\r\n";
} // namespace

TEST_F(ModuleLibraryTest, ChainLoadsParentSectionFirstAndSkipsMissingOnes) {
    const QString file = Library(LibraryText);
    // Sections apply from parent class to derived class, whatever their order in the file. For
    // TOscSync, the TOsc section sets the title "Oscillator" and the jack's position, then the
    // earlier-placed TOscSync section changes the title to "Synced" and the wire to red.
    // TOscSyncFree finds no section of its own and ends up the same. The header "OBJECT tosc"
    // matches TOsc, so case is ignored.
    const struct {
        const TComponentClass *Class;
        QString Title;
        bool HasSync;
    } table[] = {{&TOsc::StaticClass(), "Oscillator", false}, // TOscSync's header does not match TOsc
                 {&TOscSync::StaticClass(), "Synced", true},
                 {&TOscSyncFree::StaticClass(), "Synced", true},
                 {&TModule::StaticClass(), "Plain", false}};
    for (const auto &row : table) {
        TComponent *owner = Create<TModule>(nullptr, nullptr);
        TCustomModule *m = TCustomModule::CreateFromFile(*row.Class, owner, nullptr, 7, file);
        EXPECT_EQ(m->Owner(), owner);
        EXPECT_EQ(m->Tag(), 7);
        EXPECT_EQ(m->Title(), row.Title) << row.Class->Name().toStdString();
        EXPECT_EQ(m->FindComponent(QStringLiteral("Sync")) != nullptr, row.HasSync);
        if (row.Class != &TModule::StaticClass()) {
            // Counted by hand because FindComponent returns a single match and would hide a second
            // jack of the same name.
            int outs = 0;
            for (TComponent *c : m->ComponentList())
                outs += c->Name() == "Out";
            EXPECT_EQ(outs, 1) << "sections naming the same jack update it";
            auto *out = dynamic_cast<TConnector *>(m->FindComponent(QStringLiteral("Out")));
            ASSERT_NE(out, nullptr);
            // The later section does not mention the position, so the values of the TOsc section
            // must survive it.
            EXPECT_EQ(out->pos(), QPoint(200, 30));
            EXPECT_EQ(out->WireColor(), row.HasSync ? clRed : clBlue);
        }
        owner->Free();
    }
}

TEST_F(ModuleLibraryTest, BrokenSectionsRaiseTheReadersErrorsWithFileLines) {
    const struct {
        QByteArray Text;
        QString Message;
        int Line;
    } table[] = {
        {"object TModule\r\nend\r\nobject TOsc\r\n  Title = 'open\r\nend\r\n", "", 4},
        {"\r\n\r\nobject TOsc\r\n  object X: TNope\r\n  end\r\nend\r\n", "Class TNope not found", 4},
        {"object TOsc\n  Colour = 3\nend\n", "", 2},
    };
    for (const auto &row : table) {
        const QString file = Library(row.Text);
        TComponent *owner = Create<TModule>(nullptr, nullptr);
        try {
            TCustomModule::CreateFromFile(TOsc::StaticClass(), owner, nullptr, 0, file);
            // Reached only when no error was raised, which fails the row.
            ADD_FAILURE() << row.Text.toStdString();
        } catch (const EStreamError &e) {
            EXPECT_EQ(e.Line(), row.Line) << e.what();
            if (!row.Message.isEmpty()) {
                EXPECT_EQ(e.Message(), row.Message);
            }
        }
        // The module is attached to its owner before its sections are read, so a failed read has
        // to remove it again.
        EXPECT_EQ(owner->ComponentCount(), 0) << "the half-built module is gone";
        owner->Free();
    }
    // A class without a section is accepted, but a library file that cannot be opened raises an
    // error of its own type.
    EXPECT_THROW(TCustomModule::CreateFromFile(TOsc::StaticClass(), nullptr, nullptr, 0,
                                               Dir.filePath(QStringLiteral("missing.Res"))),
                 EFOpenError);
}
