// SPDX-License-Identifier: GPL-3.0-or-later
// The playground as a user drives it: modules from the menu, wires dragged with the mouse, a knob
// turned, a title edited, saved; a second korvane-kit started on the file shows the same patch.
#include "PlaygroundFixture.h"

#include "KitWindow.h"
#include "PatchPrint.h"

#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>

namespace {

struct KitRun {
    int ExitCode;
    QString Out, Err;
};

// Runs the kit as a separate process without a display and waits up to 60 seconds. A timeout fails
// the test, but the function still returns whatever exit code and output there are.
KitRun RunKit(const QStringList &arguments) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Static, so that all runs share one folder, which is removed when the test program ends.
    static QTemporaryDir runtime; // Qt warns on standard error without one
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KORVANE_KIT_EXE), arguments);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Every event goes to the widget the drag starts on, as Qt does while a button is held, so the
// target's centre is converted to that widget's coordinates. With 10x10 widgets at global 100,100
// and 300,160 the press is at 5,5, the moves go to 105,35 and 205,65, and the release is at
// 205,65, outside the source widget.
void Drag(QWidget *from, QWidget *to) {
    const QPoint start(from->width() / 2, from->height() / 2);
    const QPoint end = from->mapFromGlobal(to->mapToGlobal(QPoint(to->width() / 2, to->height() / 2)));
    QTest::mousePress(from, Qt::LeftButton, {}, start);
    QTest::mouseMove(from, (start + end) / 2);
    QTest::mouseMove(from, end);
    QTest::mouseRelease(from, Qt::LeftButton, {}, end);
}

class PlaygroundTest : public PlaygroundFixture {
protected:
    // The base goes first, so the classes and the library are in place before the window is made.
    // The window is activated last and takes the focus from the fixture's box, which stays open
    // beside it. Errors the window reports are collected in Errors for the tests to check.
    void SetUp() override {
        PlaygroundFixture::SetUp();
        Window = std::make_unique<TKitWindow>();
        Window->ShowError = [this](const QString &text) { Errors << text; };
        Window->show();
        QApplication::setActiveWindow(Window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    // A test may end with unsaved changes; the Discard answer lets the window go without a real
    // question. It is destroyed before the base unregisters the classes its modules were made
    // from.
    void TearDown() override {
        Window->AskSaveChanges = [] { return int(QMessageBox::Discard); };
        Window.reset();
        PlaygroundFixture::TearDown();
    }
    // The search is recursive, so actions in submenus are found too. An unknown name gives null,
    // and most callers use the result unchecked.
    QAction *MenuAction(const QString &name) const {
        for (QAction *a : Window->menuBar()->findChildren<QAction *>())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }
    // Like Jack, but on the kit window's own panel; the fixture's Panel is a different one.
    TConnector *WindowJack(const QString &module, const QString &name) const {
        auto *m = dynamic_cast<TCustomModule *>(Window->Panel()->FindComponent(module));
        return m ? dynamic_cast<TConnector *>(m->FindComponent(name)) : nullptr;
    }

    std::unique_ptr<TKitWindow> Window;
    QStringList Errors;
};

TEST_F(PlaygroundTest, SavedPatchReopensTheSameInASecondInstance) {
    // The module menu lists every example class the library has a section for.
    for (const TComponentClass *c : ExampleModuleClasses())
        ASSERT_TRUE(MenuAction("Add" + c->Name())) << c->Name().toStdString();
    // A new module is named after its class without the T, plus a number, so the first of each
    // ends in 0. The lookups below depend on that.
    for (const char *cls : {"TOscillator", "TFilter", "TEnvelope", "TOutputStage", "TLfo"})
        MenuAction(QStringLiteral("Add") + cls)->trigger();
    TWirePanel *panel = Window->Panel();
    // Stops here if a module is missing, since the lookups below would return null and be
    // dereferenced.
    ASSERT_EQ(panel->ModuleCount(), 5);
    // Lets pending show and layout events run before Drag reads sizes and positions.
    QApplication::processEvents();

    Drag(WindowJack("Oscillator0", "Out"), WindowJack("Filter0", "In"));
    Drag(WindowJack("Filter0", "Out"), WindowJack("OutputStage0", "InL"));
    Drag(WindowJack("Envelope0", "Out"), WindowJack("Filter0", "Mod"));
    Drag(WindowJack("Envelope0", "GateOut"), WindowJack("OutputStage0", "Mute"));
    Drag(WindowJack("Lfo0", "Out"), WindowJack("OutputStage0", "Level"));
    ASSERT_EQ(panel->WireCount(), 5);

    auto *osc = dynamic_cast<TCustomModule *>(panel->FindComponent("Oscillator0"));
    auto *knob = dynamic_cast<TKnob *>(osc->FindComponent("Knob1"));
    const QPoint c(knob->width() / 2, knob->height() / 2);
    // Pressed 10 pixels above the centre and moved to 12 right and 4 above it, so the pointer
    // travels clockwise. The resulting value is not fixed here: the check is only that it is no
    // longer 64, and the printed patch is later compared with whatever the knob holds.
    QTest::mousePress(knob, Qt::LeftButton, {}, c + QPoint(0, -10));
    QTest::mouseMove(knob, c + QPoint(12, -4));
    QTest::mouseRelease(knob, Qt::LeftButton, {}, c + QPoint(12, -4));
    EXPECT_NE(knob->Value(), 64);

    QTest::mouseDClick(osc->TitleLabel(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(osc->TitleLabel(), Qt::LeftButton, {}, QPoint(3, 3)); // QTest leaves it held
    ASSERT_TRUE(LabelEditor() && LabelEditor()->isVisible());
    LabelEditor()->setText("Lead");
    // sendEvent delivers the key before it returns, so the new title can be read on the next line.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(LabelEditor(), &enter);
    EXPECT_EQ(osc->Title(), "Lead");

    const QString path = File("played.pch");
    EXPECT_TRUE(Window->Modified());
    // Answers in place of a file dialog. It refers to the local path, which must still exist when
    // the save is triggered.
    Window->AskSaveName = [&] { return path; };
    Window->ActionSave->trigger(); // no name yet: asks for one
    EXPECT_FALSE(Window->Modified());
    EXPECT_TRUE(Window->windowTitle().startsWith("played.pch"));
    // Printed from the live panel, not from the file, so the comparison below covers both writing
    // and reading: anything lost in either makes the second process print something else.
    const QString expected = PrintPatch(*panel);
    EXPECT_TRUE(expected.contains("Lead"));
    EXPECT_TRUE(expected.contains(QStringLiteral("value %1.Knob1 %2\n").arg(osc->Name()).arg(knob->Value())));
    for (const char *colour : {"clRed", "clBlue", "clYellow"})
        EXPECT_TRUE(expected.contains(colour)) << colour;

    const KitRun run = RunKit({"--print", path});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, expected);
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    EXPECT_TRUE(Errors.isEmpty());
}

// A failed open must not cost the user the patch on screen: the filter added before is still
// there, and another module can be added after it. On the command line the same file gives exit
// code 1, no output and an error that mentions a line.
TEST_F(PlaygroundTest, DamagedPatchShowsTheErrorAndKeepsTheWindow) {
    MenuAction("AddTFilter")->trigger();
    const QString bad = File("bad.pch");
    // The text stops inside the connection list, with neither the list nor the object closed.
    Write(bad, "object P: TWirePanel\r\n  Connections = (\r\n");
    EXPECT_FALSE(Window->OpenPatch(bad));
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("bad.pch"));
    EXPECT_EQ(Window->Panel()->ModuleCount(), 1);
    MenuAction("AddTMixer")->trigger();
    EXPECT_EQ(Window->Panel()->ModuleCount(), 2);

    const KitRun run = RunKit({"--print", bad});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Out.isEmpty());
    EXPECT_TRUE(run.Err.contains("line")) << run.Err.toStdString();
}

// Unlike a file that cannot be parsed, a bad entry in the connection list is only reported: the
// rest is loaded and printed, and the exit code stays 0.
TEST_F(PlaygroundTest, FaultyConnectionLineIsReportedOnStandardError) {
    MenuAction("AddTOscillator")->trigger();
    MenuAction("AddTFilter")->trigger();
    Drag(WindowJack("Oscillator0", "Out"), WindowJack("Filter0", "In"));
    const QString path = File("p.pch");
    ASSERT_TRUE(Window->SavePatch(path));
    QByteArray text = Read(path);
    // The empty entry goes in front of the real one, so the wire is printed only if reading
    // continues past the fault. The search text must match the saved layout exactly, line ends
    // included, or nothing is inserted.
    text.replace("Connections = (\r\n", "Connections = (\r\n    ''\r\n");
    Write(path, text);
    const KitRun run = RunKit({"--print", path});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, "The patch is corrupted, incompatible or not a patch.\n");
    EXPECT_TRUE(run.Out.contains(QRegularExpression("\nwire Oscillator\\d.Out Filter\\d.In clRed\n")))
        << run.Out.toStdString();
}

TEST_F(PlaygroundTest, UnsavedChangesAreAskedAbout) {
    MenuAction("AddTOscillator")->trigger();
    EXPECT_TRUE(Window->Modified());
    int asked = 0;
    // Counts through a reference to a local, and is replaced below before that local goes out of
    // scope.
    Window->AskSaveChanges = [&] {
        ++asked;
        return int(QMessageBox::Cancel);
    };
    Window->ActionNew->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Window->Panel()->ModuleCount(), 1); // cancelled
    // close() returns false when the window refuses to close, here because of the Cancel answer.
    EXPECT_FALSE(Window->close());
    Window->AskSaveChanges = [] { return int(QMessageBox::Discard); };
    Window->ActionNew->trigger();
    EXPECT_EQ(Window->Panel()->ModuleCount(), 0);
    EXPECT_FALSE(Window->Modified());
}

// Needs no fixture, as each run is its own process. Exit code 2 marks a bad command line, apart
// from the 1 given for an unreadable patch.
TEST(KorvaneKit, CommandLine) {
    EXPECT_EQ(RunKit({"--version"}).ExitCode, 0);
    const KitRun help = RunKit({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Out.contains("korvane-kit"));
    EXPECT_EQ(RunKit({"--no-such-option"}).ExitCode, 2);
}

} // namespace
