// SPDX-License-Identifier: GPL-3.0-or-later
#include "Support.h"
#include "ErrorReport.h"
#include "FakeMidiBackend.h"
#include "FrmMain.h"
#include "ScopedEnv.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {
// Checks the text search in streams, the choice of folder and names for the settings file and
// debug log, and how the log is carried from one start to the next. Searches are table rows of
// this type, run by one parameterised test. For the files, InitSupportValues sets the globals
// IniFileName and DebugFileName from a program path, and StartDebugLog and DebugLog then work on
// DebugFileName, so the log tests call it first with a path in a temporary folder. These globals
// outlive a test, and some tests put the old IniFileName back.
struct TSearchCase {
    const char *Name;
    QByteArray Data;
    QByteArray Text;
    qint64 StartPos;
    qint64 Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TSearchCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TSearchCase &c, std::ostream *os) {
    *os << c.Name << ": \"" << c.Text.toStdString() << "\" in \"" << c.Data.toStdString() << "\" from "
        << c.StartPos;
}

class FindTextInStreamTest : public ::testing::TestWithParam<TSearchCase> {};

TEST_P(FindTextInStreamTest, FindsAndPositions) {
    const TSearchCase &c = GetParam();
    // QBuffer needs a modifiable array and the parameter is const. The copy must outlive the
    // buffer, which keeps a pointer to it.
    QByteArray data = c.Data;
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The search begins at the current position, but its result counts from the start of the
    // stream: "KEY" in "key=1 key=2" from 1 gives 6, not 5.
    ASSERT_TRUE(buffer.seek(c.StartPos));
    EXPECT_EQ(FindTextInStream(&buffer, c.Text), c.Expected);
    // After a miss the position follows other rules, which have a test of their own below.
    if (c.Expected >= 0) {
        EXPECT_EQ(buffer.pos(), c.Expected) << "a match leaves the stream at its first byte";
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. In the non-ASCII row the bytes 0xE9 and 0xC9 differ by 0x20, like a
// letter's two cases, yet they do not match, so the result is 2 and not 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextInStreamTest,
    ::testing::Values(
        TSearchCase{"AtStart", "module Osc", "MODULE", 0, 0},
        TSearchCase{"EndsAtEndOfStream", "abc def", "DEF", 0, 4},
        TSearchCase{"WholeStream", "def", "def", 0, 0},
        TSearchCase{"CaseOnlyDiffers", "xx [MoDuLe] yy", "[module]", 0, 3},
        TSearchCase{"StreamShorterThanText", "ab", "abc", 0, -1},
        TSearchCase{"Absent", "abcdef", "xyz", 0, -1}, TSearchCase{"EmptyStream", "", "a", 0, -1},
        TSearchCase{"StartsFromCurrentPosition", "key=1 key=2", "KEY", 1, 6},
        TSearchCase{"FromCurrentPositionNothingLeft", "key=1 key=2", "KEY", 7, -1},
        // Only a-z fold: '[' (0x5B) and '{' (0x7B) differ by 0x20 as letters do, but are not letters.
        TSearchCase{"OnlyLettersFold", "{x}", "[X]", 0, -1},
        TSearchCase{"NonAsciiBytesCompareExactly", "\xE9t\xC9T", "\xC9T", 0, 2},
        // After "aab" fails at its third byte the next try starts after it, so the overlapping
        // "aab" at 1 is not seen; this is how module definitions have always been searched.
        TSearchCase{"NextTryAfterDifferingByte", "aaab", "aab", 0, -1},
        TSearchCase{"DifferenceAtFirstByteMovesOne", "xaab", "aab", 0, 1}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(FindTextInStream, NoStreamGivesMinusOne) {
    // A null stream is allowed and counts as not found.
    EXPECT_EQ(FindTextInStream(nullptr, "abc"), -1);
}

TEST(FindTextInStream, SecondSearchAfterSkippingFirstMatchFindsTheNext) {
    QByteArray data("[A] .. [a] ..");
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    ASSERT_EQ(FindTextInStream(&buffer, "[a]"), 0);
    // The match left the stream at 0, its first byte, so searching again from there would find it
    // again. Skipping its three bytes continues at 3, and the next match begins at 7.
    buffer.seek(buffer.pos() + 3);
    EXPECT_EQ(FindTextInStream(&buffer, "[a]"), 7);
}

TEST(FindTextInStream, FailureLeavesStreamWhereTheLastTryEnded) {
    QByteArray data("abcdef");
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // Each try reads one byte, sees no "z" and lets the next begin after it, at 0, 1, 2, 3 and 4.
    // A try at 5 would have only one byte left for a text of two.
    EXPECT_EQ(FindTextInStream(&buffer, "zz"), -1);
    EXPECT_EQ(buffer.pos(), 5); // last try began at 4 (size - len) and failed at its first byte
}

TEST(IniFileName, CutAtFirstDotOfProgramName) {
    // Only dots in the file name count. In "/opt/k.v2/x.y.exe" the folder keeps its dot, while
    // "x.y.exe" is cut to "x" before ".INI" is added.
    struct {
        const char *Program;
        const char *Expected;
    } cases[] = {
        {"/opt/korvane/korvane", "/opt/korvane/korvane.INI"},
        {"/opt/k.v2/x.y.exe", "/opt/k.v2/x.INI"},
        {"/usr/bin/korvane.bin", "/usr/bin/korvane.INI"},
        {"/korvane", "/korvane.INI"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IniFileNameFor(QString::fromLatin1(c.Program)), QString::fromLatin1(c.Expected))
            << c.Program;
}

TEST(SupportValues, WritableFolderKeepsTheFilesBesideTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saved = IniFileName;
    // The program file itself need not exist; what decides is whether its folder can be written.
    InitSupportValues(dir.filePath(QStringLiteral("korvane.bin")));
    const QString folder = dir.path() + QLatin1Char('/');
    EXPECT_EQ(ExeDirectory(), folder);
    EXPECT_EQ(DebugFileName, folder + QStringLiteral("debug.txt"));
    EXPECT_EQ(IniFileName, folder + QStringLiteral("korvane.INI"));
    IniFileName = saved;
}

TEST(SupportValues, ProgramFolderWithoutWriteAccessUsesTheConfigFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Qt takes the user's configuration folder from this variable, so the fallback lands inside
    // dir and not in the real one of whoever runs the test.
    const ScopedEnv home("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString saved = IniFileName;
    // A folder that does not exist cannot be written, whoever runs the program.
    InitSupportValues(dir.filePath(QStringLiteral("gone/korvane.x")));
    const QString config = dir.filePath(QStringLiteral("config/korvane/"));
    // Still the program's own folder: only the two files move to the configuration folder.
    EXPECT_EQ(ExeDirectory(), dir.filePath(QStringLiteral("gone/")));
    EXPECT_EQ(DebugFileName, config + QStringLiteral("debug.txt"));
    EXPECT_EQ(IniFileName, config + QStringLiteral("korvane.INI"));
    EXPECT_TRUE(QFileInfo(config).isDir()) << "the configuration folder is created when missing";
    StartDebugLog();
    EXPECT_TRUE(QFile::exists(DebugFileName));
    IniFileName = saved;
}

// Message boxes carry the program's name as its main window's title has it, not the name of the
// program file.
TEST(SupportValues, MessageBoxesAreTitledAsTheMainWindow) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saved = IniFileName;
    InitSupportValues(dir.filePath(QStringLiteral("korvane")));
    IniFileName = dir.filePath(QStringLiteral("korvane.INI"));
    TFormMain window(nullptr, std::make_shared<TFakeMidiBackend>());
    const TErrorBoxHook hook = SetErrorBoxHook({}); // the real box
    QString title;
    // Queued before the error is reported, because the real box blocks in its own event loop until
    // this closes it. If no box opens, title stays empty and the checks below fail.
    QTimer::singleShot(0, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            title = box->windowTitle();
            box->close();
        }
    });
    ReportUnhandledError(QStringLiteral("disk full"));
    SetErrorBoxHook(hook);
    EXPECT_EQ(title, window.windowTitle());
    EXPECT_EQ(title, QStringLiteral("Korvane"));
    window.close();
    IniFileName = saved;
}

TEST(DebugLog, ElapsedStampLayout) {
    using std::chrono::milliseconds;
    EXPECT_EQ(FormatElapsed(milliseconds(12)), QStringLiteral("00:00:00.012"));
    // The sum is 3,723,045 ms: 1 hour, 2 minutes, 3 seconds and 45 ms, with the milliseconds
    // padded to three digits.
    EXPECT_EQ(FormatElapsed(milliseconds(((1 * 60 + 2) * 60 + 3) * 1000 + 45)),
              QStringLiteral("01:02:03.045"));
    // Past a day the hours keep counting rather than wrapping to a misleading small value.
    EXPECT_EQ(FormatElapsed(milliseconds((25LL * 3600 + 59 * 60 + 59) * 1000 + 999)),
              QStringLiteral("25:59:59.999"));
}

TEST(DebugLog, TwoStartsLeaveOneProgramStartLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InitSupportValues(dir.filePath(QStringLiteral("korvane")));
    StartDebugLog();
    StartDebugLog();
    QFile file(DebugFileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Anchored at both ends, so it matches only when the whole file is this single line. A second
    // start that appended would leave two.
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d - Program start\\r\\n$"));
    EXPECT_TRUE(line.match(QString::fromUtf8(content)).hasMatch()) << content.toStdString();

    DebugLog(QStringLiteral("second"));
    // The file was read to its end before DebugLog added a line through its own access, so reading
    // starts over and counts both lines.
    file.seek(0);
    EXPECT_EQ(file.readAll().count("\r\n"), 2);
}

// Each start begins a fresh debug log; the last run's, which holds its loss lines, is kept as
// debug.txt.1. An empty one is not worth keeping.
TEST(DebugLog, TheLastRunsLogIsKeptAsDotOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InitSupportValues(dir.filePath(QStringLiteral("korvane")));
    const QString previous = DebugFileName + QStringLiteral(".1");
    const auto read = [](const QString &path) {
        QFile f(path);
        // The marker keeps a file that cannot be opened apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    // An empty result means there is nothing to report: the old log was kept, or there was none to
    // keep.
    EXPECT_EQ(StartDebugLog(), QString());
    DebugLog(QStringLiteral("nm input: events lost, 5 so far"));
    const QByteArray first = read(DebugFileName);
    EXPECT_EQ(StartDebugLog(), QString());
    EXPECT_EQ(read(previous), first);
    EXPECT_EQ(read(DebugFileName).count("\r\n"), 1);
    // Empties the log but leaves the file in place. The next start must not let it replace the
    // useful debug.txt.1.
    QFile::resize(DebugFileName, 0);
    EXPECT_EQ(StartDebugLog(), QString());
    EXPECT_EQ(read(previous), first) << "an empty log is not kept";
}

// When the log cannot be kept, this run's lines go on at its end and one message says why.
TEST(DebugLog, ALogThatCannotBeKeptIsAppendedTo) {
    // Two ways to keep the log from being moved to debug.txt.1: a folder with something in it
    // already has that name, or debug.txt is itself a link.
    const struct {
        const char *Name;
        std::function<void(const QString &log)> Block;
        const char *Why;
    } cases[] = {
        {"a folder in the way", [](const QString &log) { QDir().mkpath(log + ".1/full"); }, "directory"},
        {"a symbolic link",
         [](const QString &log) {
             // The old lines move to the target and stay readable through the link, so the content
             // checks below work the same for both cases.
             QFile::rename(log, log + ".target");
             QFile::link(log + ".target", log);
         },
         "symbolic link"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        InitSupportValues(dir.filePath(QStringLiteral("korvane")));
        StartDebugLog();
        DebugLog(QStringLiteral("from the last run"));
        // Has to come between the two starts: the last run's log must exist already, and the
        // second start must meet the obstacle.
        c.Block(DebugFileName);
        const QString why = StartDebugLog();
        EXPECT_TRUE(why.contains(DebugFileName) && why.contains(QLatin1String(c.Why))) << why.toStdString();
        QFile file(DebugFileName);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        EXPECT_TRUE(content.contains(" - from the last run\r\n")) << content.toStdString();
        EXPECT_TRUE(content.endsWith(" - Program start\r\n")) << content.toStdString();
        // One start line from each run in the same file shows that the second start neither
        // emptied nor replaced it.
        EXPECT_EQ(content.count("Program start"), 2);
    }
}

TEST(DebugLog, UncreatableLogRaisesNamingTheFile) {
    QTemporaryDir dir;
    // The program's folder is missing and its configuration folder cannot be made (a file is in
    // the way).
    QFile blocker(dir.filePath(QStringLiteral("missing")));
    // Opening for writing creates the file. With a plain file named "missing", neither the
    // program's folder nor the configuration folder below that path can exist.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const ScopedEnv home("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("missing")).toLocal8Bit());
    InitSupportValues(dir.filePath(QStringLiteral("missing/korvane")));
    try {
        StartDebugLog();
        FAIL() << "expected an error";
    } catch (const std::runtime_error &error) {
        // The path in the message is the one in the configuration folder; beside the program it
        // would be "missing/debug.txt". So the fallback was chosen before the start failed.
        EXPECT_NE(std::string(error.what()).find("missing/korvane/debug.txt"), std::string::npos)
            << error.what();
    }
    // Later lines raise as well and are not dropped silently, so a caller of DebugLog has to
    // expect an exception.
    EXPECT_THROW(DebugLog(QStringLiteral("x")), std::runtime_error);
}
} // namespace
