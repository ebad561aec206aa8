// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalCloser.h"

#include <QCloseEvent>
#include <QDialog>
#include <QTimer>
#include <QtTest/QTest>

#include <csignal>

#include <gtest/gtest.h>

namespace {
class TRecordingWindow : public QWidget {
public:
    int Closes = 0;

protected:
    void closeEvent(QCloseEvent *event) override {
        ++Closes;
        QWidget::closeEvent(event);
    }
};

// A terminating signal closes the window through its ordinary close event, after first ending a
// modal dialog that is open over it (so that the dialog's caller returns).
TEST(SignalCloser, TermClosesModalDialogThenWindow) {
    TRecordingWindow window;
    window.show();
    TSignalCloser closer(&window);
    QDialog dialog(&window);
    QTimer::singleShot(0, &dialog, [] { std::raise(SIGTERM); });
    QTimer::singleShot(5000, &dialog, &QDialog::accept); // a safety net, not a condition
    const int result = dialog.exec();
    EXPECT_EQ(result, QDialog::Rejected) << "ended by the safety net, not by the signal";
    QTest::qWait(0);
    EXPECT_EQ(closer.SignalsSeen(), 1);
    EXPECT_EQ(window.Closes, 1);
    EXPECT_FALSE(window.isVisible());
}
// While the window is still being built, a signal ends the box open at the time and those that
// open after it; the window closes as soon as it is set and the event loop runs.
TEST(SignalCloser, TermBeforeTheWindowEndsStartUpBoxesThenClosesIt) {
    TSignalCloser closer;
    QDialog first;
    QTimer::singleShot(0, &first, [] { std::raise(SIGTERM); });
    QTimer::singleShot(5000, &first, &QDialog::accept); // safety nets, not conditions
    EXPECT_EQ(first.exec(), QDialog::Rejected) << "ended by the safety net, not by the signal";
    QDialog second;
    QTimer::singleShot(5000, &second, &QDialog::accept);
    EXPECT_EQ(second.exec(), QDialog::Rejected);
    EXPECT_EQ(closer.SignalsSeen(), 1);

    TRecordingWindow window;
    closer.SetWindow(&window);
    window.show();
    QTest::qWait(0);
    EXPECT_EQ(window.Closes, 1);
    EXPECT_FALSE(window.isVisible());
}
} // namespace
