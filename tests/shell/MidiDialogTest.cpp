// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeMidiBackend.h"
#include "FrmMain.h"
#include "FrmMidDlg.h"
#include "MidiBackend.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QDir>
#include <QLabel>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {
// Drives the MIDI settings dialog, alone and opened from the main window, against a fake backend
// that starts with three named devices. The dialog fills its lists from the default backend while
// it is constructed, so the fixture installs the fake before a test body runs, and a test that
// needs other devices sets them before building its dialog. Tests act through simulated clicks and
// keys, then compare the lists with the chosen names. A modal showing blocks its caller, so the
// driving code is queued on a timer before the dialog opens.
class MidiDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fake = std::make_shared<TFakeMidiBackend>();
        Fake->SetDevices({"USB Midi", "Synth Port", "Editor Port"});
        // The call hands back the backend it replaces. TearDown installs that one again, so the
        // fake does not stay the default for tests outside this fixture.
        Previous = SetDefaultMidiBackend(Fake);
    }
    void TearDown() override { SetDefaultMidiBackend(Previous); }

    // Opens the dialog modally and, once it runs, lets act drive it; returns Execute's result.
    static bool ExecuteWith(TFormMidiDialog &dialog, std::function<void()> act) {
        // A zero timer fires only when an event loop runs, which here is the modal one inside
        // Execute. act has to close the dialog, or Execute does not return.
        QTimer::singleShot(0, &dialog, [act] { act(); });
        return dialog.Execute();
    }

    std::shared_ptr<TFakeMidiBackend> Fake;
    std::shared_ptr<IMidiBackend> Previous;
};

TEST_F(MidiDialogTest, LooksAsDescribed) {
    TFormMidiDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("MIDI settings"));
    EXPECT_EQ(dialog.size(), QSize(209, 155));
    // Equal limits are what keep the user from resizing the window.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.SpeedButtonCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog.SpeedButtonOk->text(), QStringLiteral("Ok"));
    EXPECT_LT(dialog.SpeedButtonCancel->x(), dialog.SpeedButtonOk->x());
    EXPECT_FALSE(dialog.SpeedButtonOk->icon().isNull());
    EXPECT_FALSE(dialog.ComboBoxInputs1->isEditable());
    EXPECT_FALSE(dialog.ComboBoxInputs2->isEditable());
}

TEST_F(MidiDialogTest, FirstRunPreselectsFirstDeviceAndOkChoosesItForBoth) {
    TFormMidiDialog dialog;
    EXPECT_TRUE(dialog.ListsFilled());
    ASSERT_EQ(dialog.ComboBoxInputs1->count(), 3);
    EXPECT_EQ(dialog.ComboBoxInputs1->itemText(2), QStringLiteral("Editor Port"));
    EXPECT_EQ(dialog.ComboBoxInputs1->currentIndex(), 0);
    EXPECT_EQ(dialog.ComboBoxInputs2->currentIndex(), 0);

    // Neither list was touched, so OK applies the preselected index 0 of each. The same device may
    // serve both inputs.
    EXPECT_TRUE(ExecuteWith(dialog, [&] { QTest::mouseClick(dialog.SpeedButtonOk, Qt::LeftButton); }));
    EXPECT_EQ(dialog.ChosenInput1(), QStringLiteral("USB Midi"));
    EXPECT_EQ(dialog.ChosenInput2(), QStringLiteral("USB Midi"));
}

// Options > Midi... on the main window: the lists show what OK applies.
TEST_F(MidiDialogTest, FirstRunFromTheMenuPreselectsWhatOkApplies) {
    QTemporaryDir dir;
    // The main window reads and writes its settings at this global path. Pointing it into an empty
    // temporary folder before the window is built is what makes this a first run.
    IniFileName = dir.filePath("korvane.INI");
    TFormMidiDialog dialog;
    TFormMain window(nullptr, Fake);
    // The window gets a plain pointer to a dialog that lives on this stack. The dialog is declared
    // first and so is destroyed after the window.
    window.SetMidiDialog(&dialog);
    // -2 is neither a list index nor the -1 Qt gives for no selection, so a showing that never
    // happened cannot pass for a real value.
    int shown1 = -2, shown2 = -2;
    auto openAndAccept = [&] {
        QTimer::singleShot(0, &dialog, [&] {
            shown1 = dialog.ComboBoxInputs1->currentIndex();
            shown2 = dialog.ComboBoxInputs2->currentIndex();
            QTest::mouseClick(dialog.SpeedButtonOk, Qt::LeftButton);
        });
        // Returns only after the dialog has closed, which is why the timer is queued first and why
        // shown1 and shown2 can be checked right after openAndAccept.
        window.Midi1->trigger();
    };
    openAndAccept();
    EXPECT_EQ(shown1, 0);
    EXPECT_EQ(shown2, 0);
    EXPECT_EQ(window.Input1Name(), QStringLiteral("USB Midi"));
    EXPECT_EQ(window.Input2Name(), QStringLiteral("USB Midi"));
    // Only the second input changes, so the next showing must look up each name separately: "USB
    // Midi" is index 0 and "Editor Port" is index 2.
    window.SetInput2Name(QStringLiteral("Editor Port"));
    openAndAccept();
    EXPECT_EQ(shown1, 0);
    EXPECT_EQ(shown2, 2) << "the name in use";
    EXPECT_EQ(window.Input2Name(), QStringLiteral("Editor Port"));
    window.close();
}

// A first run: the user presses Start with no input chosen. The MIDI dialog asks for one; the
// monitor starts only when it chose one, and what the user chose is in the settings at once.
TEST_F(MidiDialogTest, FirstStartWithoutInputsAsksForThem) {
    QTemporaryDir dir;
    IniFileName = dir.filePath("korvane.INI");
    TFormMidiDialog dialog;
    TFormMain window(nullptr, Fake);
    window.SetMidiDialog(&dialog);
    window.show();
    // focusWidget() finds a control only in the active window, and press below sends its keys
    // there.
    QApplication::setActiveWindow(&window);
    // Whenever the dialog shows, it is counted and closed with the button the step names.
    int shown = 0;
    // A pointer to member, so that a step can name a button without touching the dialog. Null
    // means no step is waiting, and the timer then leaves the dialog alone.
    QToolButton *TFormMidiDialog::*closeWith = nullptr;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &dialog, [&] {
        if (dialog.isVisible() && closeWith) {
            ++shown;
            QToolButton *button = dialog.*closeWith;
            closeWith = nullptr; // once: the click runs events of its own
            QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    // The timer repeats because a step cannot know when the dialog will open. It goes on ticking
    // inside the dialog's own modal loop.
    answer.start(5);
    const auto startAnd = [&](std::function<void()> start, QToolButton *TFormMidiDialog::*close) {
        // Must be set before start(), which does not return while the dialog it opened is still
        // up.
        closeWith = close;
        start();
        QCoreApplication::processEvents();
    };
    // Keys go where the user's keys go: to the focused control, or the window.
    const auto press = [&](Qt::Key key) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, key);

    };
    startAnd([&] { press(Qt::Key_F12); }, &TFormMidiDialog::SpeedButtonCancel);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(window.Running);
    // The button is checkable, so a cancelled start has to leave it up again, with its caption
    // still offering Start.
    EXPECT_FALSE(window.SpeedButtonStartStop->isChecked());
    EXPECT_EQ(window.SpeedButtonStartStop->text(), QStringLiteral("Start  [F12]"));
    EXPECT_FALSE(QFile::exists(IniFileName)) << "nothing changed, nothing written";

    startAnd([&] { QTest::mouseClick(window.SpeedButtonStartStop, Qt::LeftButton); },
             &TFormMidiDialog::SpeedButtonOk);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(window.Running);
    EXPECT_TRUE(window.SpeedButtonStartStop->isChecked());
    EXPECT_TRUE(window.Input1Open() && window.Input2Open());
    EXPECT_EQ(window.LabelNm->text(), QStringLiteral("nm"));
    // Read while the window is still open, so these lines come from the start itself and not from
    // the saving done on close.
    QFile ini(IniFileName);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray written = ini.readAll();
    for (const char *line : {"MidiIn1=USB Midi\r\n", "MidiIn2=USB Midi\r\n", "Running=1\r\n"})
        EXPECT_TRUE(written.contains(line)) << line << " in " << written.toStdString();

    // Stop and Start again: the inputs are chosen, no dialog.
    press(Qt::Key_F12);
    press(Qt::Key_F12);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(window.Running);
    window.close();
}

// Start-up never asks, even when the settings say the monitor ran with nothing chosen.
TEST_F(MidiDialogTest, StartUpRunningWithoutInputsAsksNothing) {
    QTemporaryDir dir;
    IniFileName = dir.filePath("korvane.INI");
    QFile ini(IniFileName);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Running is set but there is no MidiIn1 or MidiIn2 line, the state in which pressing Start
    // would bring up the dialog.
    ini.write("[Settings]\r\nRunning=1\r\n");
    ini.close();
    TFormMidiDialog dialog;
    bool asked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
        if (dialog.isVisible()) {
            asked = true;
            // Closing the dialog lets a wrong showing end as a failed check instead of blocking
            // the test.
            dialog.reject();
        }
    });
    watch.start(0);
    TFormMain window(nullptr, Fake);
    window.SetMidiDialog(&dialog);
    window.show();
    // Runs the event loop for a while, so that start-up work queued for later also gets its chance
    // to show the dialog.
    QTest::qWait(50);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(window.Running) << "as the settings say; it opens nothing";
    window.close();
}

TEST_F(MidiDialogTest, SelectionIgnoresCaseAndChoosesTheListsSpelling) {
    TFormMidiDialog dialog;
    // The name differs from the list entry in case only. It selects index 1, and the chosen name
    // then takes the entry's spelling, "Synth Port".
    dialog.SelectInput1ByName(QStringLiteral("synth port"));
    dialog.SelectInput2ByName(QStringLiteral("EDITOR PORT"));
    EXPECT_EQ(dialog.ComboBoxInputs1->currentText(), QStringLiteral("Synth Port"));
    EXPECT_EQ(dialog.ChosenInput1(), QStringLiteral("Synth Port"));
    EXPECT_EQ(dialog.ChosenInput2(), QStringLiteral("Editor Port"));
}

TEST_F(MidiDialogTest, VanishedNameShowsNoSelectionAndOkAppliesTheLastChosen) {
    TFormMidiDialog dialog;
    // A name that is not in the list clears the selection but leaves the chosen name alone, so the
    // two can differ until the dialog closes.
    dialog.SelectInput1ByName(QStringLiteral("Unplugged Device"));
    dialog.SelectInput2ByName(QStringLiteral("Editor Port"));
    EXPECT_EQ(dialog.ComboBoxInputs1->currentIndex(), -1);
    EXPECT_EQ(dialog.ChosenInput1(), QStringLiteral("USB Midi")); // from the first filling

    // With index -1 in the first list, OK has nothing to copy and "USB Midi" stays. The second
    // list is at index 2 and gives "Editor Port".
    EXPECT_TRUE(ExecuteWith(dialog, [&] { QTest::keyClick(dialog.ComboBoxInputs1, Qt::Key_Return); }));
    EXPECT_EQ(dialog.ChosenInput1(), QStringLiteral("USB Midi"));
    EXPECT_EQ(dialog.ChosenInput2(), QStringLiteral("Editor Port"));
}

TEST_F(MidiDialogTest, UserChoiceIsTakenByOkAndEnterAndCancelReportsCancel) {
    struct {
        const char *Name;
        // Takes the dialog as a parameter because the loop below builds a new one for each case.
        std::function<void(TFormMidiDialog &)> Close;
        bool Accepted;
    } cases[] = {
        {"Ok button", [](TFormMidiDialog &d) { QTest::mouseClick(d.SpeedButtonOk, Qt::LeftButton); }, true},
        {"Enter",
         [](TFormMidiDialog &d) { QTest::keyClick(d.ComboBoxInputs2, Qt::Key_Enter, Qt::KeypadModifier); },
         true},
        {"Cancel button", [](TFormMidiDialog &d) { QTest::mouseClick(d.SpeedButtonCancel, Qt::LeftButton); },
         false},
        {"Esc", [](TFormMidiDialog &d) { QTest::keyClick(d.ComboBoxInputs1, Qt::Key_Escape); }, false},
    };
    for (const auto &c : cases) {
        TFormMidiDialog dialog;
        const bool accepted = ExecuteWith(dialog, [&] {
            // Indexes 1 and 2 both differ from the preselected 0, so the names checked below can
            // only come from the copying done on closing.
            dialog.ComboBoxInputs1->setCurrentIndex(1);
            dialog.ComboBoxInputs2->setCurrentIndex(2);
            c.Close(dialog);
        });
        EXPECT_EQ(accepted, c.Accepted) << c.Name;
        EXPECT_FALSE(dialog.isVisible()) << c.Name;
        // Both ways of closing copy the lists into the chosen names; only OK makes them count.
        EXPECT_EQ(dialog.ChosenInput1(), QStringLiteral("Synth Port")) << c.Name;
        EXPECT_EQ(dialog.ChosenInput2(), QStringLiteral("Editor Port")) << c.Name;
    }
}

TEST_F(MidiDialogTest, EnterOrEscWithModifierDoesNothing) {
    TFormMidiDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.ComboBoxInputs1->setFocus();
    // The element type is deduced from the first entry alone, so that one has to spell out
    // std::pair for the bare braces after it to compile.
    for (auto [key, modifier] : {std::pair{Qt::Key_Return, Qt::ShiftModifier},
                                 {Qt::Key_Enter, Qt::ShiftModifier},
                                 {Qt::Key_Escape, Qt::ShiftModifier},
                                 {Qt::Key_Return, Qt::ControlModifier}}) {
        // Sent to the list and then to the dialog itself, since the keys must be ignored wherever
        // the focus is.
        QTest::keyClick(dialog.ComboBoxInputs1, key, modifier);
        QTest::keyClick(&dialog, key, modifier);
        EXPECT_TRUE(dialog.isVisible()) << key << " " << modifier;
    }
    // The same key without a modifier does close the dialog, which shows that keys sent this way
    // arrive and the loop's checks were not passing for want of delivery.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(MidiDialogTest, ListsAreBuiltOnceAndKeepTheirSelectionsBetweenShowings) {
    TFormMidiDialog dialog;
    // Comes after the constructor, so the dialog keeps the three names it has already read and
    // "Synth Port" can still be selected.
    Fake->SetDevices({"Plugged In Later"});
    dialog.SelectInput2ByName(QStringLiteral("Synth Port"));
    EXPECT_TRUE(ExecuteWith(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Return); }));
    EXPECT_EQ(dialog.ComboBoxInputs1->count(), 3); // a device that appears later needs a restart
    EXPECT_EQ(dialog.ComboBoxInputs2->currentText(), QStringLiteral("Synth Port"));
    EXPECT_EQ(dialog.ChosenInput2(), QStringLiteral("Synth Port"));
}

TEST_F(MidiDialogTest, NoDevicesGivesEmptyListsAndEmptyChoice) {
    Fake->SetDevices({});
    TFormMidiDialog dialog;
    EXPECT_EQ(dialog.ComboBoxInputs1->count(), 0);
    EXPECT_EQ(dialog.ComboBoxInputs2->count(), 0);
    // Said in words in place of the empty lists.
    EXPECT_FALSE(dialog.LabelNoMidi->isHidden());
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for every
    // child here, because the dialog has not been shown.
    EXPECT_TRUE(dialog.ComboBoxInputs1->isHidden());
    EXPECT_TRUE(dialog.LabelNoMidi->text().startsWith("No MIDI system found"));
    // OK still accepts with nothing to choose from, and both names come out empty.
    EXPECT_TRUE(ExecuteWith(dialog, [&] { QTest::mouseClick(dialog.SpeedButtonOk, Qt::LeftButton); }));
    EXPECT_EQ(dialog.ChosenInput1(), QString());
    EXPECT_EQ(dialog.ChosenInput2(), QString());
}

TEST_F(MidiDialogTest, OwnPortsComeFirstAndTheWindowOpensTheOneChosen) {
    Fake->SetOwnPortSystems({"ALSA", "JACK"});
    TFormMidiDialog dialog;
    QStringList entries;
    for (int i = 0; i < dialog.ComboBoxInputs1->count(); ++i)
        entries << dialog.ComboBoxInputs1->itemText(i);
    // There is one own-port entry for each system, in the order given, ahead of the devices. With
    // two systems the first device moves to index 2.
    EXPECT_EQ(entries, (QStringList{"Korvane's own port (ALSA)", "Korvane's own port (JACK)", "USB Midi",
                                    "Synth Port", "Editor Port"}));
    EXPECT_TRUE(dialog.LabelNoMidi->isHidden());

    QTemporaryDir dir;
    IniFileName = dir.filePath("korvane.INI");
    // The window gets the same fake that filled the dialog, so a name chosen in the list can be
    // opened by the window.
    TFormMain window(nullptr, Fake);
    window.SetMidiDialog(&dialog);
    // Nothing is chosen yet, so the list starts on the first device, what OK would apply. The user
    // picks the JACK own port just above it with the keyboard and confirms.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.ComboBoxInputs1->currentText(), "USB Midi");
        dialog.ComboBoxInputs1->setFocus();
        // Moves from index 2, "USB Midi", to index 1, the JACK entry.
        QTest::keyClick(dialog.ComboBoxInputs1, Qt::Key_Up);
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    window.Midi1->trigger();
    EXPECT_EQ(window.Input1Name(), "Korvane's own port (JACK)");
    EXPECT_TRUE(window.Input1Open());
    // The list entry is only a label: at the backend the opened port goes by this other name, and
    // the message is injected there.
    EXPECT_EQ(Fake->Inject("Korvane nm:nm in", {0x90, 60, 64}), 1);
    window.close();
}

TEST_F(MidiDialogTest, OwnPortsWithoutDevicesSayNoPortWasFound) {
    Fake->SetDevices({});
    Fake->SetOwnPortSystems({"ALSA"});
    TFormMidiDialog dialog;
    EXPECT_EQ(dialog.ComboBoxInputs1->count(), 1);
    // Unlike the case with no MIDI system, there is still one entry to choose, so the lists stay
    // visible beside the note and the note is worded differently.
    EXPECT_FALSE(dialog.ComboBoxInputs1->isHidden());
    EXPECT_FALSE(dialog.LabelNoMidi->isHidden());
    EXPECT_TRUE(dialog.LabelNoMidi->text().startsWith("No MIDI port found"));
    // The note has room of its own below the lists.
    EXPECT_GE(dialog.LabelNoMidi->y(), dialog.ComboBoxInputs2->geometry().bottom());
    EXPECT_LE(dialog.LabelNoMidi->geometry().bottom(), dialog.height());
    dialog.show();
    // No check reads this picture. It stays in the temporary folder after the run.
    dialog.grab().save(QDir::tempPath() + "/korvane-dialog-noport.png");
    dialog.hide();
}

TEST_F(MidiDialogTest, UnreadableDeviceListIsAnEmptyOne) {
    // Makes listing the devices fail. The constructor has to take that as no devices and not pass
    // the error on.
    Fake->SetListError("sequencer gone");
    TFormMidiDialog dialog;
    EXPECT_EQ(dialog.ComboBoxInputs1->count(), 0);
    EXPECT_EQ(dialog.ChosenInput1(), QString());
}

TEST_F(MidiDialogTest, AccessKeysFocusTheLists) {
    TFormMidiDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Going to the second list and then back makes the last key prove a real move even if the
    // first list had the focus from the start.
    QTest::keyClick(&dialog, Qt::Key_2, Qt::AltModifier);
    EXPECT_TRUE(dialog.ComboBoxInputs2->hasFocus());
    QTest::keyClick(&dialog, Qt::Key_1, Qt::AltModifier);
    EXPECT_TRUE(dialog.ComboBoxInputs1->hasFocus());
    dialog.reject();
}
} // namespace
