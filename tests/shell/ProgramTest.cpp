// Starts the program, stops it with a terminating signal and checks what it leaves behind: the
// debug log of the start, the settings written by the main window's ordinary close, and the
// capture it was recording, finished.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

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

void RunAndStop(int signal) {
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

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(10000));

    const QString debugLog = dir.filePath(QStringLiteral("debug.txt"));
    ASSERT_TRUE(WaitFor([&] { return ReadAll(debugLog).endsWith("\r\n"); }, 20000));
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
    const QByteArray settings = ReadAll(dir.filePath(QStringLiteral("korvane.INI")));
    EXPECT_TRUE(settings.contains("[Settings]")) << "settings not saved on the way out";
    EXPECT_TRUE(settings.contains("Recording=1")) << settings.toStdString();
    // Finished: format 1 with its two tracks "nm" and "pc" (while recording it has one).
    const QByteArray smf = ReadAll(capture);
    EXPECT_TRUE(smf.startsWith("MThd")) << smf.size() << " bytes";
    EXPECT_EQ(smf.mid(8, 4), QByteArray::fromHex("00010002"));
    EXPECT_EQ(smf.count("MTrk"), 2);
}

TEST(Program, TermClosesTheWindowAndSavesSettings) {
    RunAndStop(SIGTERM);
}
TEST(Program, InterruptClosesTheWindowAndSavesSettings) {
    RunAndStop(SIGINT);
}
} // namespace
