// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the program, stops it with a terminating signal and checks what it leaves behind: the
// debug log of the start, the settings written by the main window's ordinary close, and the
// capture it was recording, finished.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {
QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WaitFor(const std::function<bool()> &condition, int ms) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Starts program (with the arguments before it, when it is started through another program), waits
// for its debug log in filesFolder, stops it with signal and checks the files it left there; with a
// capture, that it was recording into it and finished it.
void RunAndStop(int signal, const QString &program, const QString &filesFolder,
                const QProcessEnvironment &env, const QStringList &launcher = {},
                const QStringList &arguments = {}, const QString &capture = {}) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (launcher.isEmpty())
        process.start(program, arguments);
    else
        process.start(launcher.first(), launcher.mid(1) + QStringList{program} + arguments);
    ASSERT_TRUE(process.waitForStarted(10000));

    const QString debugLog = filesFolder + QStringLiteral("/debug.txt");
    ASSERT_TRUE(WaitFor([&] { return ReadAll(debugLog).endsWith("\r\n"); }, 20000)) << debugLog.toStdString();
    // Give the main window time to come up before asking it to close.
    QThread::msleep(1500);
    ::kill(pid_t(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    const QByteArray log = ReadAll(debugLog);
    EXPECT_TRUE(log.endsWith(" - Program start\r\n")) << log.toStdString();
    EXPECT_EQ(log.count("\r\n"), 1);
    // The settings file is named after the program file up to its first dot.
    const QByteArray settings = ReadAll(filesFolder + QStringLiteral("/korvane.INI"));
    EXPECT_TRUE(settings.contains("[Settings]")) << "settings not saved on the way out";
    if (capture.isEmpty())
        return;
    EXPECT_TRUE(settings.contains("Recording=1")) << settings.toStdString();
    // Finished: format 1 with its two tracks "nm" and "pc" (while recording it has one).
    const QByteArray smf = ReadAll(capture);
    EXPECT_TRUE(smf.startsWith("MThd")) << smf.size() << " bytes";
    EXPECT_EQ(smf.mid(8, 4), QByteArray::fromHex("00010002"));
    EXPECT_EQ(smf.count("MTrk"), 2);
}

QProcessEnvironment OffscreenEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void RunCopyAndStop(int signal, const QProcessEnvironment &env, const QStringList &arguments = {}) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("korvane.bin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVANE_PROGRAM), program));
    // It was recording when it last ended, so it records again from the start.
    const QString capture = dir.filePath(QStringLiteral("take.mid"));
    {
        QFile ini(dir.filePath(QStringLiteral("korvane.INI")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Settings]\r\nRecording=1\r\nCaptureFile=" + capture.toUtf8() + "\r\n");
    }
    RunAndStop(signal, program, dir.path(), env, {}, arguments, capture);
}

TEST(Program, TermClosesTheWindowAndSavesSettings) {
    RunCopyAndStop(SIGTERM, OffscreenEnvironment());
}
// Qt's own options on the command line reach Qt.
TEST(Program, InterruptClosesTheWindowAndSavesSettings) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    RunCopyAndStop(SIGINT, env, {QStringLiteral("-platform"), QStringLiteral("offscreen")});
}

// The capture to resume cannot be created, so the window reports it in a box while it is being
// built: a SIGTERM then still ends the program, the box first and then the window, which saves
// its settings on the way out.
TEST(Program, TermDuringAStartUpErrorBoxEndsTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("korvane.bin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVANE_PROGRAM), program));
    {
        QFile ini(dir.filePath(QStringLiteral("korvane.INI")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Settings]\r\nRecording=1\r\nCaptureFile=" + dir.filePath("missing/take.mid").toUtf8() +
                  "\r\n");
    }
    RunAndStop(SIGTERM, program, dir.path(), OffscreenEnvironment());
}

TEST(Program, HelpVersionAndUsageErrors) {
    const struct {
        QStringList Arguments;
        int Status;
        const char *Out; // start of standard output
        const char *Err; // start of standard error
    } cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage: korvane [options] [FILE]\n", ""},
        {{QStringLiteral("-h")}, 0, "Usage: korvane [options] [FILE]\n", ""},
        {{QStringLiteral("--version")}, 0, "korvane " KORVANE_VERSION "\n", ""},
        {{QStringLiteral("-v")}, 0, "korvane " KORVANE_VERSION "\n", ""},
        {{QStringLiteral("--bogus")},
         2,
         "",
         "korvane: Unknown option 'bogus'.\nUsage: korvane [options] [FILE]\n"},
        {{QStringLiteral("a.mid"), QStringLiteral("b.mid")},
         2,
         "",
         "korvane: unexpected argument 'b.mid': one capture at a time\nUsage: korvane [options] [FILE]\n"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("korvane"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVANE_PROGRAM), program));
    for (const auto &c : cases) {
        const std::string name = c.Arguments.join(' ').toStdString();
        QProcess process;
        // No display is needed to answer.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.start(program, c.Arguments);
        ASSERT_TRUE(process.waitForFinished(10000)) << name;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(process.exitCode(), c.Status) << name;
        const QByteArray out = process.readAllStandardOutput(), err = process.readAllStandardError();
        EXPECT_TRUE(out.startsWith(c.Out)) << name << ": " << out.toStdString();
        EXPECT_TRUE(err.startsWith(c.Err)) << name << ": " << err.toStdString();
        EXPECT_EQ(out.isEmpty(), *c.Out == 0) << name;
        EXPECT_EQ(err.isEmpty(), *c.Err == 0) << name;
    }
    // Answering wrote nothing: no debug log, no settings.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("korvane")});
}

// An installed program cannot write its own folder: its settings and debug log go to the user's
// configuration folder, which it creates, and nothing lands beside it.
TEST(Program, ReadOnlyProgramFolderKeepsItsFilesInTheConfigFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(home));
    const QString program = bin + QStringLiteral("/korvane");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVANE_PROGRAM), program));
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), readOnly | QFile::WriteOwner));
    QStringList launcher;
    if (::geteuid() == 0) {
        // root may write anywhere: run as an ordinary user who owns only the home folder.
        ASSERT_EQ(::chown(home.toLocal8Bit().constData(), 65534, 65534), 0);
        launcher = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                    QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), QStringLiteral("--")};
    }
    ASSERT_TRUE(QFile::setPermissions(bin, readOnly));

    QProcessEnvironment env = OffscreenEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    RunAndStop(SIGTERM, program, home + QStringLiteral("/.config/korvane"), env, launcher);

    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("korvane")});
    QFile::setPermissions(bin, readOnly | QFile::WriteOwner); // so that the folder can be removed
}
} // namespace
