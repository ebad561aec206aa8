// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorReport.h"
#include "FakeMidiBackend.h"
#include "MidiInput.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
// Checks that errors reach the user through one message box at a time and that the program carries
// on after them. A hook stands in for the real box: it appends each text to Shown, then runs
// WhileShown with the number of boxes so far, which lets a test raise new errors while a box still
// counts as open. The tests then compare Shown with the expected texts in order.
class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        Previous = SetErrorBoxHook([this](const QString &text) {
            Shown << text;
            if (WhileShown)
                WhileShown(Shown.size());
        });
    }
    // The hook captures this fixture, so it must not outlive the test.
    void TearDown() override { SetErrorBoxHook(Previous); }

    TErrorBoxHook Previous;
    QStringList Shown;
    std::function<void(int boxNumber)> WhileShown;
};

TEST_F(ErrorReportTest, ErrorsDuringAnOpenBoxAreSummedUpAfterItInsteadOfStacking) {
    WhileShown = [](int box) {
        // Box 1 is "first"; the three errors raised inside it come out as one summary, box 2, with
        // count 3 and the last text, "fourth". The error raised in box 2 gives box 3, which raises
        // nothing, so the chain ends.
        if (box == 1) {
            ReportUnhandledError(QStringLiteral("second"));
            ReportUnhandledError(QStringLiteral("third"));
            ReportUnhandledError(QStringLiteral("fourth"));
        } else if (box == 2) {
            ReportUnhandledError(QStringLiteral("during the summary"));
        }
    };
    ReportUnhandledError(std::runtime_error("first"));
    EXPECT_EQ(Shown, QStringList({"first", FurtherErrorsText(3, "fourth"),
                                  FurtherErrorsText(1, "during the summary")}));
    EXPECT_TRUE(Shown[1].contains("3 further errors")) << Shown[1].toStdString();

    // The report is free again afterwards.
    WhileShown = nullptr;
    ReportUnhandledError(QStringLiteral("later"));
    EXPECT_EQ(Shown.last(), "later");
    EXPECT_EQ(Shown.size(), 4);
}

TEST_F(ErrorReportTest, GuardedReportsAnyExceptionAndReturns) {
    Guarded([] { throw EMidiInputError("device is busy"); });
    Guarded([] { throw 42; });
    bool ran = false;
    Guarded([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(Shown, QStringList({"device is busy", "Unknown error"}));
}

TEST_F(ErrorReportTest, ExceptionsFromEventHandlersAreReportedAndTheLoopGoesOn) {
    QTimer::singleShot(0, [] { throw std::runtime_error("timer handler failed"); });
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(later);
    EXPECT_EQ(Shown, QStringList({"timer handler failed"}));

    // A MIDI notification handler that throws does not stop the next notifications.
    auto fake = std::make_shared<TFakeMidiBackend>();
    fake->SetDevices({"In"});
    TMidiInput input(nullptr, fake);
    input.SetProductName("In");
    input.OpenInput();
    input.StartInput();
    int handled = 0;
    QObject::connect(&input, &TMidiInput::OnMidiInput, [&] {
        // The event is taken and counted before the throw, so the failing one also counts towards
        // the three handled.
        auto e = input.TakeNextEvent();
        ++handled;
        if (e->DataByte1 == 1)
            throw std::runtime_error("bad event");
    });
    for (std::uint8_t d : {0, 1, 2})
        fake->Inject("In", {0x90, d, 0x40});
    // Each wake-up takes one here; what it leaves, even after a failure, is announced again.
    for (int i = 0; i < 10 && input.QueuedCount() > 0; ++i)
        QCoreApplication::sendPostedEvents();
    EXPECT_EQ(handled, 3);
    EXPECT_EQ(Shown.last(), "bad event");
}
} // namespace
