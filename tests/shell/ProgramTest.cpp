// Starts the program, stops it with a terminating signal and checks what it leaves behind: the
// debug log of the start and the settings written by the main window's ordinary close.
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
}

TEST(Program, TermClosesTheWindowAndSavesSettings) {
    RunAndStop(SIGTERM);
}
TEST(Program, InterruptClosesTheWindowAndSavesSettings) {
    RunAndStop(SIGINT);
}
} // namespace
