// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryExport.h"

#include "AppSupport.h"
#include "Smf.h"
#include "WallClockText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Writes the rows of a history to a file as text, CSV, raw bytes or a MIDI capture, and settles
// the format, name and place of that file. Both writers work on a file beside the target and
// replace the target only at the end, returning false when cancelled and throwing IoError when
// writing fails. A capture that is still being recorded is recognised by its path or by the lock
// held on it, and is refused as a target.
constexpr std::size_t kWriteBlock = 1 << 20;

QString WriteError(const QString &path, const QString &reason) {
    return QStringLiteral("Cannot export to \"%1\": %2").arg(path, reason);
}

// Text, CSV and raw bytes: written beside the file and renamed over it when whole.
bool WriteByBlocks(const THistoryExport &x, const std::atomic<bool> &cancel,
                   std::atomic<std::uint64_t> &done) {
    QSaveFile file(x.Path);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(WriteError(x.Path, file.errorString()));
    std::string out;
    // The room beyond one block takes the row that crosses the limit, so that the buffer seldom
    // has to grow.
    out.reserve(kWriteBlock + 65536);
    const auto flush = [&] {
        // A short write counts as a failure too, not only an error result.
        if (!out.empty() &&
            file.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size()))
            throw IoError(WriteError(x.Path, file.errorString()));
        out.clear();
    };
    TRowTexts texts;
    out += x.Header(WallClockText(x.WallClockStartUs));
    try {
        x.ForEachRow(cancel, done, [&](const THistoryRow &row) {
            x.AppendRow(out, row, texts);
            if (out.size() >= kWriteBlock)
                flush();
        });
        // Writes the last, partly filled block; without it the end of the export would be lost.
        flush();
    } catch (const THistoryExport::TCancelled &) {
        // Drops the temporary file and leaves the target untouched. An IoError from flush passes
        // by this handler, and QSaveFile then discards the file in its destructor, as commit was
        // not reached.
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        throw IoError(WriteError(x.Path, file.errorString()));
    return true;
}

bool WriteCapture(const THistoryExport &x, const std::atomic<bool> &cancel,
                  std::atomic<std::uint64_t> &done) {
    const std::string path = QFile::encodeName(x.Path).toStdString();
    // Written beside and renamed at the end, so that a cancelled or failed export leaves the file
    // of that name as it was.
    const std::string part = path + ".export";
    TCaptureWriter writer;
    try {
        writer.Open(part);
        x.ForEachRow(cancel, done, [&](const THistoryRow &row) {
            // Times are unsigned, so a row earlier than FirstUs is put at 0 instead of wrapping to
            // a huge offset.
            const std::uint64_t us = row.TimeUs > x.FirstUs ? row.TimeUs - x.FirstUs : 0;
            const int source = row.SourceIndex();
            writer.AddUs(source, us, row.Event());
        });
        // Inside the try, so that a failure to finish the file also removes it and is reported.
        writer.Finish("Korvane history: " + x.Session);
    } catch (const THistoryExport::TCancelled &) {
        // The part file is deleted next, so an error in finishing it no longer matters and must
        // not replace the cancelled result.
        try {
            writer.Finish();
        } catch (...) {
        }
        ::unlink(part.c_str());
        return false;
    } catch (const std::exception &e) {
        // A second failure here must not hide the first, whose text goes into the error.
        try {
            writer.Finish();
        } catch (...) {
        }
        ::unlink(part.c_str());
        throw IoError(WriteError(x.Path, QString::fromLocal8Bit(e.what())));
    }
    // The lock of a capture being recorded is checked again at the last moment.
    RefuseCaptureBeingRecorded(x.Path, QString());
    // The part file lies in the target's own folder, so the rename stays on one file system and
    // replaces the target in one step.
    if (::rename(part.c_str(), path.c_str()) != 0) {
        // Saved first, since unlink may overwrite errno.
        const int error = errno;
        ::unlink(part.c_str());
        throw IoError(WriteError(x.Path, SystemError(error)));
    }
    return true;
}

} // namespace

THistoryExportFormat ExportFormatOf(const QString &path) {
    // Case does not matter: "take.MID" is a capture. A path without a suffix, or with another one,
    // is exported as text.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return THistoryExportFormat::Csv;
    if (suffix == QLatin1String("mid") || suffix == QLatin1String("midi"))
        return THistoryExportFormat::Capture;
    if (suffix == QLatin1String("syx"))
        return THistoryExportFormat::RawBytes;
    return THistoryExportFormat::Text;
}

QString ExportSuffix(THistoryExportFormat format) {
    switch (format) {
    case THistoryExportFormat::Csv:
        return QStringLiteral("csv");
    case THistoryExportFormat::Capture:
        // Both "mid" and "midi" are read as captures, but a name made here ends in "mid".
        return QStringLiteral("mid");
    case THistoryExportFormat::RawBytes:
        return QStringLiteral("syx");
    default:
        return QStringLiteral("txt");
    }
}

QString DefaultExportPath(const QString &folder, const QString &captureName, std::int64_t wallClockStartUs,
                          THistoryExportFormat format) {
    // The capture's name comes first, then the start of the session, then a plain "history". For
    // "a.b.mid" only the last suffix goes, giving "a.b-history".
    QString name;
    if (!captureName.isEmpty())
        name = QFileInfo(captureName).completeBaseName() + QStringLiteral("-history");
    else if (wallClockStartUs != 0)
        name = QDateTime::fromMSecsSinceEpoch(wallClockStartUs / 1000)
                   .toString(QStringLiteral("'history-'yyyy-MM-dd-HHmmss"));
    else
        name = QStringLiteral("history");
    // A folder that is empty or no longer exists falls back to the user's files folder.
    const QString in = !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : UserFilesFolder();
    return QDir(in).filePath(name + QLatin1Char('.') + ExportSuffix(format));
}

void RefuseCaptureBeingRecorded(const QString &path, const QString &recording) {
    const QFileInfo target(path);
    const QString refusal =
        QStringLiteral("Cannot export to \"%1\": it is the capture being recorded. Choose another file.")
            .arg(path);
    // With an empty recording the comparison of paths is skipped and only the lock decides.
    if (!recording.isEmpty()) {
        const QFileInfo recorded(recording);
        // Canonical paths see through symbolic links, but are empty for missing files; without the
        // exists tests two different missing files would compare equal.
        if (target == recorded || (target.exists() && recorded.exists() &&
                                   target.canonicalFilePath() == recorded.canonicalFilePath()))
            throw IoError(refusal);
    }
    // Another program's recording holds the capture's lock from start to finish.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened, such as one that does not exist yet, has no lock to test and
    // is let through.
    if (fd < 0)
        return;
    // A shared lock is refused only while another holder has an exclusive one, and LOCK_NB returns
    // at once instead of waiting. Other flock errors don't count as busy. Closing the descriptor
    // gives back a lock obtained here.
    const bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (busy)
        throw IoError(refusal);
}

// Returns false when cancelled, with the target as it was.
bool THistoryExport::Run(const std::atomic<bool> &cancel, std::atomic<std::uint64_t> &done) const {
    return Format == THistoryExportFormat::Capture ? WriteCapture(*this, cancel, done)
                                                   : WriteByBlocks(*this, cancel, done);
}
