// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogFile.h"

#include "AppSupport.h"
#include "ErrorReport.h"
#include "FileRotation.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void TLogFile::Close() {
    if (Fd_ >= 0)
        ::close(Fd_);
    Fd_ = -1;
}

void TLogFile::Choose(const QString &name) {
    Close();
    FileName_ = name;
    ErrorShown_ = false;
    if (!FileName_.isEmpty())
        Create();
}

QString TLogFile::ChooseAtStart(const QString &name) {
    Close();
    FileName_ = name;
    ErrorShown_ = false;
    if (FileName_.isEmpty())
        return {};
    const QString why = KeepAsPrevious(FileName_);
    Create(!why.isEmpty());
    if (why.isEmpty())
        return {};
    return QStringLiteral("The log file \"%1\" of the last run could not be kept as \"%1.1\" (%2): the new "
                          "records are added to its end.")
        .arg(FileName_, why);
}

void TLogFile::Create(bool append) {
    Close();
    Fd_ = ::open(QFile::encodeName(FileName_).constData(),
                 O_WRONLY | O_CREAT | (append ? 0 : O_TRUNC) | O_APPEND | O_CLOEXEC, 0666);
    if (Fd_ < 0)
        throw IoError(
            QStringLiteral("Cannot create the log file \"%1\": %2").arg(FileName_, SystemError(errno)));
}

void TLogFile::AppendRecord(QByteArray &out, const std::string &source, const std::string &meaning) {
    out.append(source.data(), static_cast<qsizetype>(source.size()));
    out.append(' ');
    out.append(meaning.data(), static_cast<qsizetype>(meaning.size()));
    out.append("\r\n\r\n");
}

void TLogFile::WriteRecord(const std::string &source, const std::string &meaning) {
    FlushBatch(); // what was collected before goes first
    Record_.clear();
    AppendRecord(Record_, source, meaning);
    WriteBytes(Record_);
}

void TLogFile::WriteBytes(const QByteArray &bytes) {
    // A file deleted or replaced during the capture has lost its name (no link left): the next
    // record goes to the file of that name again, and where there is none the record fails.
    struct stat status {};
    if (Fd_ >= 0 && (::fstat(Fd_, &status) != 0 || status.st_nlink == 0))
        Close();
    if (Fd_ < 0) {
        Fd_ = ::open(QFile::encodeName(FileName_).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (Fd_ < 0)
            throw IoError(
                QStringLiteral("Cannot write to the log file \"%1\": %2").arg(FileName_, SystemError(errno)));
    }
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(Fd_, data, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            Close();
            throw IoError(
                QStringLiteral("Cannot write to the log file \"%1\": %2").arg(FileName_, SystemError(error)));
        }
        data += written;
        left -= written;
    }
}

void TLogFile::WriteRecordOrReport(const std::string &source, const std::string &meaning) {
    if (Batching_) {
        AppendRecord(Batch_, source, meaning);
        if (Batch_.size() >= 256 * 1024)
            FlushBatch();
        return;
    }
    // A record that cannot be written costs the record, not the row.
    GuardedOnce(ErrorShown_, [&] { WriteRecord(source, meaning); });
}

void TLogFile::EndBatch() {
    Batching_ = false;
    FlushBatch();
}

void TLogFile::FlushBatch() {
    if (Batch_.isEmpty())
        return;
    // Taken out first: the box of an error runs an event loop that may log again.
    QByteArray batch;
    batch.swap(Batch_);
    GuardedOnce(ErrorShown_, [&] { WriteBytes(batch); });
    batch.clear();
    if (Batch_.isEmpty())
        Batch_.swap(batch); // keeps its buffer for the next batch
}
