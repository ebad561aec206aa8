// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A shown, active top-level window for widget tests, and a widget that counts the presses it gets
// (placed beneath a control to see whether clicks pass through it).

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

class PressCounter : public QWidget {
public:
    using QWidget::QWidget;
    int Presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++Presses; }
};

class HostWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Host.resize(200, 120);
        Host.setAutoFillBackground(true);
        QPalette p = Host.palette();
        p.setColor(QPalette::Window, QColor(0xFF, 0x00, 0x00));
        Host.setPalette(p);
        Host.show();
        QApplication::setActiveWindow(&Host);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Host));
    }
    // Sends a mouse event straight to a widget (no hit testing), as the window system would.
    static void Mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : button,
                      type == QEvent::MouseMove ? Qt::MouseButtons(Qt::LeftButton) : buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Clicks at a point of the window, so the window decides which widget gets the click.
    void ClickWindow(QPoint pos) {
        QTest::mouseClick(Host.windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
        QApplication::processEvents();
    }
    static QColor PixelOf(QWidget *w, QPoint p) { return w->grab().toImage().pixelColor(p); }

    QWidget Host;
};
