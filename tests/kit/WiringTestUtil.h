// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A shown window holding a wire panel, modules with jacks, and mouse helpers that go through the
// window like a user's hand (Qt decides which widget gets each event).

#include "Connector.h"
#include "ErrorReport.h"
#include "Labels.h"
#include "Module.h"
#include "ScreenDraw.h"
#include "WireOverlay.h"
#include "WirePanel.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <vector>

class WiringWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Host.resize(700, 400);
        Panel = Create<TWirePanel>(nullptr, &Host);
        Host.show();
        QApplication::setActiveWindow(&Host);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Host));
        Panel->FitToModules();
        PreviousHook = SetErrorBoxHook([this](const QString &text) { Reported.push_back(text); });
    }
    void TearDown() override {
        if (QApplication::mouseButtons() != Qt::NoButton || Pressed)
            Release(QPoint(1, 1));
        if (Panel)
            Panel->Free();
        SetErrorBoxHook(PreviousHook);
        SetScreenCursor(0);
    }

    // A module at (x, y) on the panel, owned by it, with a title label.
    TModule *AddModule(int x, int y, const QString &name = QString()) {
        auto *m = Create<TModule>(Panel, Panel);
        if (!name.isEmpty())
            m->SetName(name);
        m->move(x, y);
        auto *label = Create<TEditLabel>(m, m);
        label->SetName(QStringLiteral("Title"));
        label->move(4, 2);
        m->SetTitleLabel(label);
        label->SetCaption(m->Title());
        m->show();
        return m;
    }
    template <class T> T *AddJack(TModule *m, int x, int y, const QString &name) {
        auto *c = Create<T>(m, m);
        c->SetName(name);
        c->move(x, y);
        c->show();
        return c;
    }
    // A jack's centre in window coordinates.
    QPoint At(QWidget *w, QPoint local) const { return w->mapTo(&Host, local); }
    QPoint Centre(TConnector *c) const { return At(c, c->CentrePoint()); }

    QWindow *Win() const { return Host.windowHandle(); }
    void Press(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(Win(), b, mods, p);
        Pressed = true;
    }
    void Move(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseEvent(QTest::MouseMove, Win(), Qt::NoButton, mods, p);
    }
    void Release(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(Win(), b, mods, p);
        Pressed = false;
    }
    // Press, release and press again within the double-click time: the second press is held.
    void DoublePress(QPoint p) {
        QTest::mouseClick(Win(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval; // keep within the interval
        Press(p);
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        Press(from, mods);
        Move(from + (to - from) / 2, mods);
        Move(to, mods);
        Release(to, mods);
    }

    // Lines on the drag layer now.
    int ShownLines() const {
        int n = 0;
        for (const TScreenFigure &f : TScreenCanvas::Figures(const_cast<QWidget *>(&Host)))
            n += f.Kind == TScreenFigure::fkLine;
        return n;
    }
    int ShownRects() const {
        int n = 0;
        for (const TScreenFigure &f : TScreenCanvas::Figures(const_cast<QWidget *>(&Host)))
            n += f.Kind == TScreenFigure::fkFocusRect;
        return n;
    }
    QColor Pixel(QPoint windowPoint) { return Host.grab().toImage().pixelColor(windowPoint); }

    QWidget Host;
    TWirePanel *Panel = nullptr;
    std::vector<QString> Reported;
    TErrorBoxHook PreviousHook;
    bool Pressed = false;
};
