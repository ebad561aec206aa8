// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's log file of rows: one record per row, "source meaning" and an empty line, CR LF.
// The file stays open for appending from its creation on, so each record is one write, on disk
// and readable by other programs as soon as it is made.

#include <QByteArray>
#include <QString>

#include <string>

class TLogFile {
public:
    TLogFile() = default;
    ~TLogFile() { Close(); }
    TLogFile(const TLogFile &) = delete;
    TLogFile &operator=(const TLogFile &) = delete;

    // "" while no log file is chosen.
    const QString &FileName() const { return FileName_; }

    // Takes name as the log file and, unless it is "", creates it empty (an existing file is cut
    // to nothing). Throws an input/output error when it cannot be created; the name is kept.
    void Choose(const QString &name);
    // The same at start-up, where the last run's log (unless empty) is first kept as NAME.1. When
    // it cannot be, it is appended to instead; the result then says why, else it is "".
    QString ChooseAtStart(const QString &name);
    void Close();

    // Appends one record. Throws an input/output error when it cannot be written.
    void WriteRecord(const std::string &source, const std::string &meaning);
    // Appends one record; a failure is reported once, and again only after a record succeeded or
    // ArmReport was called (the user switched recording or chose a file).
    void WriteRecordOrReport(const std::string &source, const std::string &meaning);
    void ArmReport() { ErrorShown_ = false; }

    // Between BeginBatch and EndBatch (one wake-up of an input), WriteRecordOrReport collects the
    // records, and they go out in one write at EndBatch or after 256 KiB: a write and a check of
    // the file per record cost more than the rest of a row. A failing batch is reported as
    // WriteRecordOrReport reports.
    void BeginBatch() { Batching_ = true; }
    void EndBatch();

private:
    void Create(bool append = false);
    static void AppendRecord(QByteArray &out, const std::string &source, const std::string &meaning);
    void WriteBytes(const QByteArray &bytes); // throws an input/output error
    void FlushBatch();

    QString FileName_;
    int Fd_ = -1;       // -1 while closed
    QByteArray Record_; // reused for every record
    bool ErrorShown_ = false;
    bool Batching_ = false;
    QByteArray Batch_;
};
