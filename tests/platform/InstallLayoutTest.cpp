// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstallLayout.h"
#include "ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Checks how the folders for configuration, writable files and program data are derived from the
// environment and the program's own folder. The environment is overridden through ScopedEnv
// objects, and the other tests work in temporary directories. Folder results are expected to end
// in exactly one slash, whether or not the input did.
TEST(InstallLayout, ConfigFolderFollowsTheXdgRules) {
    const ScopedEnv home("HOME", "/home/u");
    const struct {
        const char *XdgConfigHome; // nullptr: not set
        const char *Expected;
    } cases[] = {
        {"/cfg", "/cfg/korvane/"},
        {"/cfg/", "/cfg/korvane/"},
        {nullptr, "/home/u/.config/korvane/"},
        {"", "/home/u/.config/korvane/"},
        {"relative/cfg", "/home/u/.config/korvane/"}, // relative values are to be ignored
    };
    for (const auto &c : cases) {
        const auto xdg = c.XdgConfigHome ? ScopedEnv("XDG_CONFIG_HOME", c.XdgConfigHome)
                                         : ScopedEnv("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(UserConfigFolder(), QString::fromLatin1(c.Expected))
            << (c.XdgConfigHome ? c.XdgConfigHome : "unset");
    }
}

TEST(InstallLayout, WritableFolderIsUsedAsItIs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Names a folder that does not exist yet, so the last check can tell whether the lookup
    // created it.
    const ScopedEnv xdg("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("cfg")).toLocal8Bit());
    EXPECT_FALSE(IsInstalledProgramFolder(dir.path()));
    EXPECT_EQ(WritableFilesFolder(dir.path()), dir.path() + QLatin1Char('/'));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("cfg")))) << "no configuration folder made";
}

TEST(InstallLayout, DataFileBesideTheProgramWinsOverTheInstalledOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("usr/bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // Installed layout: <prefix>/bin and <prefix>/share/korvane.
    EXPECT_EQ(ProgramDataFile(bin, QStringLiteral("Modules.Res")),
              dir.filePath(QStringLiteral("usr/share/korvane/Modules.Res")));
    QFile beside(bin + QStringLiteral("/Modules.Res"));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.close();
    // The empty file now beside the program is enough to win, and the trailing slash must not be
    // doubled in the result.
    EXPECT_EQ(ProgramDataFile(bin + QLatin1Char('/'), QStringLiteral("Modules.Res")), beside.fileName());
}
} // namespace
