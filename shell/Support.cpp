// SPDX-License-Identifier: GPL-3.0-or-later
#include "Support.h"

#include "FileRotation.h"
#include "InstallLayout.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

// Works out where the program's files lie and writes the debug log. InitSupportValues must come
// before StartDebugLog, because it gives DebugFileName its value. StartDebugLog then moves
// StartTick to the present, and DebugLog stamps its lines with the time passed since. The log is
// opened and closed again for every line, so no handle is held between them.
QString DebugFileName;
std::chrono::steady_clock::time_point StartTick = std::chrono::steady_clock::now();

namespace {
[[noreturn]] void ThrowFileError(const QString &what, const QFile &file) {
    throw std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, file.fileName(), file.errorString()).toStdString());
}
} // namespace

QString ProgramFilePath(const char *argv0) {
    std::error_code error;
    // The link names the running binary however it was started. A bare argv0 found through PATH
    // would be resolved against the current folder instead.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !self.empty())
        return QString::fromStdString(self.string());
    return QFileInfo(QString::fromLocal8Bit(argv0 ? argv0 : "")).absoluteFilePath();
}

static QString FolderOf(const QString &programPath) {
    QString folder = QFileInfo(programPath).absolutePath();
    // The root folder already comes as "/", and a second slash must not be added to it.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString IniFileNameFor(const QString &programPath) {
    const QString name = QFileInfo(programPath).fileName();
    // The first dot counts, not the last: "korvane.bin.old" gives "korvane.INI".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return FolderOf(programPath) + (dot < 0 ? name : name.left(dot)) + QStringLiteral(".INI");
}

void InitSupportValues(const QString &programPath) {
    // The program's name as the main window's title has it, for the boxes that show it: the
    // program file's name ("korvane") is not the name the user knows.
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    SetExeDirectory(FolderOf(programPath));
    // A program run from a writable folder keeps its files beside itself; an installed one keeps
    // them in the user's configuration folder.
    const QString filesFolder = WritableFilesFolder(ExeDirectory());
    DebugFileName = filesFolder + QStringLiteral("debug.txt");
    IniFileName = filesFolder + QFileInfo(IniFileNameFor(programPath)).fileName();
}

QString StartDebugLog() {
    const QString why = KeepAsPrevious(DebugFileName);
    QFile file(DebugFileName);
    // The old content is cut off only once it has been kept as the previous log; otherwise this
    // run appends to it.
    if (!file.open(QIODevice::WriteOnly | (why.isEmpty() ? QIODevice::Truncate : QIODevice::Append)))
        ThrowFileError(QStringLiteral("Cannot create the debug log"), file);
    file.close();
    StartTick = std::chrono::steady_clock::now();
    DebugLog(QStringLiteral("Program start"));
    if (why.isEmpty())
        return {};
    return QStringLiteral("The debug log \"%1\" of the last run could not be kept as \"%1.1\" (%2): this "
                          "run's lines are added to its end.")
        .arg(DebugFileName, why);
}

QString FormatElapsed(std::chrono::milliseconds elapsed) {
    // A negative time counts as zero. 3723004 ms gives "01:02:03.004".
    const long long ms = std::max<long long>(0, elapsed.count());
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

void DebugLog(const QString &text) {
    QFile file(DebugFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        ThrowFileError(QStringLiteral("Cannot open the debug log"), file);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - StartTick);
    // Both values go in with one arg call, so a "%1" or "%2" inside the text stays as it is.
    const QByteArray line = QStringLiteral("%1 - %2\r\n").arg(FormatElapsed(elapsed), text).toUtf8();
    // The write is buffered, so a full disk may show up only at the flush.
    if (file.write(line) != line.size() || !file.flush())
        ThrowFileError(QStringLiteral("Cannot write the debug log"), file);
    file.close();
}
