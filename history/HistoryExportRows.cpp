// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryExportRows.h"

#include "HistoryText.h"

namespace {

// Quoted when it holds a comma, a quote or a line break; quotes doubled.
void AppendCsvField(std::string &out, const std::string &field) {
    // A field without these characters goes out as it is; a,"b" becomes "a,""b""".
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

// Capture and raw-bytes formats get an empty string, so nothing precedes their data.
std::string THistoryExportRows::Header(const std::string &wallClockStart) const {
    std::string out;
    if (Format == THistoryExportFormat::Text) {
        out += "Korvane history: " + Session + "\r\n\r\n";
    } else if (Format == THistoryExportFormat::Csv) {
        // A capture keeps no wall-clock time of its own: its times count from its first message.
        out += "number,time (ms since ";
        out += CaptureName.empty() ? wallClockStart
                                   : "the first message of " + CaptureName + ", opened " + wallClockStart;
        out += "),source,size,slot,pid,checksum,meaning,hex\r\n";
    }
    return out;
}

// Only appends, so rows can gather in one buffer; texts is overwritten by each text or CSV row.
void THistoryExportRows::AppendRow(std::string &out, const THistoryRow &row, TRowTexts &texts) const {
    switch (Format) {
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
        // The unsigned difference wraps for a row earlier than FirstUs, and the cast turns it back
        // into a negative time: 1000 - 3000 gives -2000 microseconds.
        out += MillisecondsText(static_cast<std::int64_t>(row.TimeUs - FirstUs));
        out += ',';
        AppendCsvField(out, SourceText(row));
        out += ',';
        AppendCsvField(out, texts.Size);
        // These fields and their order must match the columns named in Header.
        for (const std::string *field : {&texts.Slot, &texts.Pid, &texts.Checksum, &texts.Words}) {
            out += ',';
            AppendCsvField(out, *field);
        }
        out += ',';
        AppendCsvField(out, HexColumn(texts));
        out += "\r\n";
        break;
    // Raw messages are written back to back with no separator. A gap is skipped because it marks a
    // loss and its bytes are no part of the MIDI stream.
    default:
        if (!row.IsGap())
            out.append(reinterpret_cast<const char *>(row.View.Bytes), row.View.Size);
        break;
    }
}
