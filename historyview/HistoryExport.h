// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Exporting rows of the History: as text in the log file's record format, as CSV (RFC 4180), as a
// capture (.mid, through the capture writer: it opens again with its sources, times and gaps) or as
// raw bytes (.syx, which keep neither sources nor times). No widgets: an export runs on a thread of
// its own from a snapshot of the store. The rows and their texts are HistoryExportRows'; here the
// files.

#include "HistoryExportRows.h"

#include <QString>

#include <atomic>
#include <cstdint>

// The format a file name asks for by its suffix (.csv, .mid/.midi, .syx; anything else is text).
THistoryExportFormat ExportFormatOf(const QString &path);
// The suffix files of a format get, without the dot.
QString ExportSuffix(THistoryExportFormat format);

// The name an export proposes, in folder (Documents or the home folder when it is "" or gone): after
// the capture of a capture session ("take-history.txt"), else after the session's start
// ("history-2026-05-01-143005.txt", local time), "history.txt" before the first message.
QString DefaultExportPath(const QString &folder, const QString &captureName, std::int64_t wallClockStartUs,
                          THistoryExportFormat format);

// Throws an input/output error when path is the capture this program records (recording) or one
// another program records (it holds the capture's lock).
void RefuseCaptureBeingRecorded(const QString &path, const QString &recording);

struct THistoryExport : THistoryExportRows {
    QString Path;

    // Writes the file: a new one that replaces any file of that name once it is whole. Throws an
    // input/output error naming the file when it cannot be written; a cancelled export leaves the
    // file as it was and returns false. done counts the rows written.
    bool Run(const std::atomic<bool> &cancel, std::atomic<std::uint64_t> &done) const;
};
