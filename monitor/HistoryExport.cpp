// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryExport.h"

#include "HistoryText.h"
#include "MonitorSupport.h"
#include "RowDescription.h"
#include "Smf.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Writes the chosen history rows to a file as text, CSV, raw bytes or a capture. Run() picks one
// of two writers; both take their rows from ForEachRow(), which also publishes progress and looks
// at the cancel flag. Each writer fills a file beside the target and renames it only when
// complete, so cancelling or a failed write keeps what stood there. Cancelling travels as a
// TCancelled exception and ends in a normal return, while write failures leave as IoError.
constexpr std::size_t kWriteBlock = 1 << 20;

// Quoted when it holds a comma, a quote or a line break; quotes doubled.
void AppendCsvField(std::string &out, const std::string &field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        // The field say "hi" comes out as "say ""hi""", the last quote being the closing one.
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// Thrown to leave the nested row loops at once; the writers catch it apart from real errors.
class TCancelled {};

// Calls f(row) for every row of the export, in order.
template <class F>
void ForEachRow(const THistoryExport &x, const std::atomic<bool> &cancel, std::atomic<std::uint64_t> &done,
                F &&f) {
    std::uint64_t n = 0;
    const auto one = [&](const THistoryRow &row) {
        f(row);
        // The flag is read once in 1024 rows, so an export of 1000 rows runs to its end even when
        // cancelled, and one of 2500 reports 1024, 2048 and, after the loop, 2500.
        if ((++n & 1023) == 0) {
            done.store(n, std::memory_order_relaxed);
            if (cancel.load(std::memory_order_relaxed))
                throw TCancelled();
        }
    };
    // Listed numbers take precedence over the ranges. A number the snapshot does not hold is
    // passed over and not counted in done.
    if (!x.Numbers.empty()) {
        for (const THistoryNumber number : x.Numbers)
            if (x.Snapshot.Contains(number))
                one(x.Snapshot.Row(number));
    } else {
        for (const auto &[from, to] : x.Ranges)
            x.Snapshot.ForEach(from, to, one);
    }
    done.store(n, std::memory_order_relaxed);
}

QString WriteError(const QString &path, const QString &reason) {
    return QStringLiteral("Cannot export to \"%1\": %2").arg(path, reason);
}

// Text, CSV and raw bytes: written beside the file and renamed over it when whole.
void WriteByBlocks(const THistoryExport &x, const std::atomic<bool> &cancel,
                   std::atomic<std::uint64_t> &done) {
    QSaveFile file(x.Path);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(WriteError(x.Path, file.errorString()));
    std::string out;
    out.reserve(kWriteBlock + 65536);
    // A short write counts as a failure too. Throwing leaves the QSaveFile uncommitted, and its
    // destructor then discards the temporary file.
    const auto flush = [&] {
        if (!out.empty() &&
            file.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size()))
            throw IoError(WriteError(x.Path, file.errorString()));
        out.clear();
    };
    TRowTexts texts;
    if (x.Format == THistoryExportFormat::Text) {
        out += "Korvane history: " + x.Session + "\r\n\r\n";
    } else if (x.Format == THistoryExportFormat::Csv) {
        // A capture keeps no wall-clock time of its own: its times count from its first message.
        out += "number,time (ms since ";
        out += x.CaptureName.empty() ? WallClockText(x.WallClockStartUs)
                                     : "the first message of " + x.CaptureName + ", opened " +
                                           WallClockText(x.WallClockStartUs);
        out += "),source,size,slot,pid,checksum,meaning,hex\r\n";
    }
    try {
        ForEachRow(x, cancel, done, [&](const THistoryRow &row) {
            switch (x.Format) {
            case THistoryExportFormat::Text:
                // A log record: "source meaning", an empty line.
                DescribeRow(row.View, texts, RowCell);
                out += texts.Source;
                out += ' ';
                out += texts.Cell;
                out += "\r\n\r\n";
                break;
            case THistoryExportFormat::Csv:
                DescribeRow(row.View, texts, RowAll);
                out += std::to_string(row.Number);
                out += ',';
                // The cast turns a wrapped difference back into a negative one: a row 500 us
                // before FirstUs is written as -0.500.
                out += MillisecondsText(static_cast<std::int64_t>(row.TimeUs - x.FirstUs));
                out += ',';
                AppendCsvField(out, SourceText(row));
                out += ',';
                AppendCsvField(out, texts.Size);
                for (const std::string *field : {&texts.Slot, &texts.Pid, &texts.Checksum, &texts.Words}) {
                    out += ',';
                    AppendCsvField(out, *field);
                }
                out += ',';
                AppendCsvField(out, HexColumn(texts));
                out += "\r\n";
                break;
            default:
                if (!row.IsGap())
                    out.append(reinterpret_cast<const char *>(row.View.Bytes), row.View.Size);
                break;
            }
            // Tested after a whole row, so the buffer can pass the block size by part of one row;
            // the flush after the loop writes the rest.
            if (out.size() >= kWriteBlock)
                flush();
        });
        flush();
    } catch (const TCancelled &) {
        file.cancelWriting();
        return;
    }
    // commit() is what puts the new file in place; it also fails if an earlier write did.
    if (!file.commit())
        throw IoError(WriteError(x.Path, file.errorString()));
}

void WriteCapture(const THistoryExport &x, const std::atomic<bool> &cancel,
                  std::atomic<std::uint64_t> &done) {
    const std::string path = QFile::encodeName(x.Path).toStdString();
    // Written beside and renamed at the end, so that a cancelled or failed export leaves the file
    // of that name as it was.
    const std::string part = path + ".export";
    TCaptureWriter writer;
    try {
        writer.Open(part);
        ForEachRow(x, cancel, done, [&](const THistoryRow &row) {
            // A row from before FirstUs is put at 0, since the unsigned difference would wrap to a
            // huge time.
            const std::uint64_t us = row.TimeUs > x.FirstUs ? row.TimeUs - x.FirstUs : 0;
            const int source = row.SourceIndex();
            writer.AddUs(source, us, row.Event());
        });
        writer.Finish("Korvane history: " + x.Session);
    } catch (const TCancelled &) {
        // The writer is finished before its file is removed; an error here no longer matters, as
        // the file goes anyway.
        try {
            writer.Finish();
        } catch (...) {
        }
        ::unlink(part.c_str());
        return;
    } catch (const std::exception &e) {
        try {
            writer.Finish();
        } catch (...) {
        }
        ::unlink(part.c_str());
        throw IoError(WriteError(x.Path, QString::fromLocal8Bit(e.what())));
    }
    // The lock of a capture being recorded is checked again at the last moment.
    RefuseCaptureBeingRecorded(x.Path, QString());
    if (::rename(part.c_str(), path.c_str()) != 0) {
        // Kept at once, as unlink() may overwrite errno.
        const int error = errno;
        ::unlink(part.c_str());
        throw IoError(WriteError(x.Path, SystemError(error)));
    }
}

} // namespace

THistoryExportFormat ExportFormatOf(const QString &path) {
    // suffix() takes only what follows the last dot: take.csv.txt is text, and TAKE.MIDI a
    // capture. An unknown suffix, or none, means text.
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
        return QStringLiteral("mid");
    case THistoryExportFormat::RawBytes:
        return QStringLiteral("syx");
    default:
        return QStringLiteral("txt");
    }
}

void RefuseCaptureBeingRecorded(const QString &path, const QString &recording) {
    const QFileInfo target(path);
    const QString refusal =
        QStringLiteral("Cannot export to \"%1\": it is the capture being recorded. Choose another file.")
            .arg(path);
    if (!recording.isEmpty()) {
        const QFileInfo recorded(recording);
        // The canonical paths catch a link to the recording. They are empty for a missing file, so
        // both must exist before equality means anything.
        if (target == recorded || (target.exists() && recorded.exists() &&
                                   target.canonicalFilePath() == recorded.canonicalFilePath()))
            throw IoError(refusal);
    }
    // Another program's recording holds the capture's lock from start to finish.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened, such as one not there yet, gives no lock to test and is not
    // refused here.
    if (fd < 0)
        return;
    // A shared lock is refused only while someone holds an exclusive one, so other shared holders
    // do not count as busy. LOCK_NB keeps the call from waiting, and closing the descriptor gives
    // the lock back.
    const bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (busy)
        throw IoError(refusal);
}

void THistoryExport::Run(const std::atomic<bool> &cancel, std::atomic<std::uint64_t> &done) const {
    if (Format == THistoryExportFormat::Capture)
        WriteCapture(*this, cancel, done);
    else
        WriteByBlocks(*this, cancel, done);
}
