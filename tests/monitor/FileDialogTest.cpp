// SPDX-License-Identifier: GPL-3.0-or-later
// The log file and notepad dialogs open where the user can write, not in the folder the program
// happened to be started from.
#include "MonitorFixture.h"
#include "ScopedEnv.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {
// Checks the starting folder of the log file, notepad and capture dialogs by really opening them
// and reading the folder they show. Each test runs with the home folder and the current folder set
// to two different temporary folders, so a dialog that falls back on the current folder gives a
// path the expectations reject. DialogFolder does the opening and cancelling. The window's Ask...
// hooks stand in for the user where a test needs a file chosen, and must be null again before the
// same dialog is to appear.
class FileDialogTest : public MonitorTest {
protected:
    QTemporaryDir Home, Elsewhere;
    // Declared after the folders, so these are destroyed before the folders they name.
    std::unique_ptr<ScopedEnv> HomeEnv, ConfigEnv;
    // Taken as the fixture is constructed, before SetUp changes the current folder.
    QString SavedCurrent = QDir::currentPath();

    void SetUp() override {
        MonitorTest::SetUp();
        ASSERT_TRUE(Home.isValid() && Elsewhere.isValid());
        HomeEnv = std::make_unique<ScopedEnv>("HOME", Home.path().toLocal8Bit());
        // No user-dirs.dirs there: the documents folder is ~/Documents.
        ConfigEnv = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Home.filePath(".config").toLocal8Bit());
        QDir::setCurrent(Elsewhere.path());
        Open();
    }
    void TearDown() override {
        // Leaves Elsewhere before its destructor removes it; some systems refuse to delete the
        // current folder.
        QDir::setCurrent(SavedCurrent);
        MonitorTest::TearDown();
    }

    // Does what opens a file dialog, and returns the folder the dialog shows, cancelling it.
    static QString DialogFolder(const std::function<void()> &open) {
        // Comes back unchanged if no dialog was seen, so the caller's comparison with a path
        // fails.
        QString folder = QStringLiteral("<no dialog>");
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QFileDialog *>(w);
                if (dialog && dialog->isVisible()) {
                    folder = dialog->directory().absolutePath();
                    dialog->reject();
                    poll.stop();
                }
            }
        });
        // Started before open(), which returns only once a modal dialog is closed: the dialog's
        // own event loop runs the timer, and its reject() lets open() finish.
        poll.start(10);
        open();
        return folder;
    }
};

TEST_F(FileDialogTest, DialogsStartInDocumentsOrHome) {
    const auto logDialog = [this] { W->ChooseLogFile(); };
    const auto notepadDialog = [this] { W->Magnifier->SpeedButtonSaveNotepad->click(); };
    EXPECT_EQ(DialogFolder(logDialog), Home.path());
    EXPECT_EQ(DialogFolder(notepadDialog), Home.path());

    // Made only now: the checks above need it missing to get the home folder.
    ASSERT_TRUE(QDir(Home.path()).mkdir("Documents"));
    EXPECT_EQ(DialogFolder(logDialog), Home.filePath("Documents"));
    EXPECT_EQ(DialogFolder(notepadDialog), Home.filePath("Documents"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    EXPECT_TRUE(W->LogFileName().isEmpty()) << "cancelling chose no log file";
}

TEST_F(FileDialogTest, LogDialogStartsAtTheChosenLogFile) {
    W->AskLogFileName = [this](const QString &) { return Elsewhere.filePath("rows.txt"); };
    W->ChooseLogFile();
    // With the hook still set, no dialog would appear for DialogFolder to read.
    W->AskLogFileName = nullptr;
    EXPECT_EQ(DialogFolder([this] { W->ChooseLogFile(); }), Elsewhere.path());
    EXPECT_EQ(W->LogFileName(), Elsewhere.filePath("rows.txt")) << "cancelling keeps the log file";
}
// Open capture starts where a capture was last opened or recorded, also after a restart; before
// any, in Documents or home.
TEST_F(FileDialogTest, OpenCaptureStartsWhereTheLastCaptureWasOpenedOrRecorded) {
    const auto openDialog = [this] { W->OpenCapture1->trigger(); };
    EXPECT_EQ(DialogFolder(openDialog), Home.path());
    ASSERT_TRUE(QDir(Home.path()).mkdir("Documents"));
    EXPECT_EQ(DialogFolder(openDialog), Home.filePath("Documents"));

    ASSERT_TRUE(QDir(Elsewhere.path()).mkpath("takes") && QDir(Elsewhere.path()).mkpath("old"));
    W->AskCaptureFileName = [this](const QString &) { return Elsewhere.filePath("takes/one.mid"); };
    W->RecordCapture1->trigger();
    ASSERT_TRUE(W->Recorder->Recording());
    W->RecordCapture1->trigger();
    EXPECT_EQ(DialogFolder(openDialog), Elsewhere.filePath("takes"));

    const QString opened = Elsewhere.filePath("old/notes.syx");
    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One complete system exclusive message, from F0 to F7.
    file.write(QByteArray::fromHex("F04301F7"));
    file.close();
    W->AskOpenCaptureName = [opened] { return opened; };
    W->OpenCapture1->trigger();
    // Opening goes on after the trigger returns, so wait for its end before asking for the folder.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !W->OpeningCapture(); }, 5000));
    W->AskOpenCaptureName = nullptr;
    EXPECT_EQ(DialogFolder(openDialog), Elsewhere.filePath("old"));

    W->close();
    Open();
    // openDialog captured the fixture, not the window, so it uses whatever W holds now.
    EXPECT_EQ(DialogFolder(openDialog), Elsewhere.filePath("old")) << "kept for the next start";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}
} // namespace
