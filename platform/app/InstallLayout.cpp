// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Works out the folders for settings and shipped files. SetExeDirectory stores a folder that
// ExeDirectory prefers to Qt's answer. WritableFilesFolder asks IsInstalledProgramFolder whether
// to stay beside the program or move to the user's folder, while ProgramDataFile decides by
// whether the file exists beside the program.
QString IniFileName;

namespace {
QString &ProgramFolder() {
    static QString folder;
    return folder;
}
} // namespace

QString ExeDirectory() {
    QString dir = ProgramFolder();
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

void SetExeDirectory(const QString &folder) {
    ProgramFolder() = folder;
}

#ifndef KORVANE_INSTALL_BINDIR
#define KORVANE_INSTALL_BINDIR "/usr/local/bin"
#endif
#ifndef KORVANE_BINDIR_TO_DATADIR
#define KORVANE_BINDIR_TO_DATADIR "../share/korvane"
#endif

namespace {
QString WithSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool SameFolder(const QString &a, const QString &b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    // Canonical paths resolve links; a missing path gives an empty one, so two missing folders are
    // not taken as the same.
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}
} // namespace

bool IsInstalledProgramFolder(const QString &programFolder) {
    const QFileInfo info(programFolder);
    // A folder that does not exist also counts as installed, which sends the settings to the
    // user's folder.
    if (!info.isDir() || !info.isWritable())
        return true;
    return SameFolder(programFolder, QStringLiteral(KORVANE_INSTALL_BINDIR));
}

QString UserConfigFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return WithSlash(QDir::cleanPath(base)) + QStringLiteral("korvane/");
}

QString WritableFilesFolder(const QString &programFolder) {
    if (!IsInstalledProgramFolder(programFolder))
        return WithSlash(programFolder);
    const QString folder = UserConfigFolder();
    QDir().mkpath(folder);
    return folder;
}

QString ProgramDataFile(const QString &programFolder, const QString &name) {
    const QString beside = WithSlash(programFolder) + name;
    if (QFileInfo::exists(beside))
        return beside;
    // From "/opt/k/bin" the default gives "/opt/k/share/korvane/" plus the name. This path is
    // returned without checking that the file exists.
    return QDir::cleanPath(WithSlash(programFolder) + QStringLiteral(KORVANE_BINDIR_TO_DATADIR) +
                           QLatin1Char('/') + name);
}
