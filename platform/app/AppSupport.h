// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers the program's windows share: their fixed-pitch font, where a file dialog opens,
// row texts as Qt strings, and input/output errors.

#include <QFont>
#include <QString>

#include <stdexcept>
#include <string>

// The grids' rows hold this many pixels of text above the line below each row.
constexpr int kGridTextHeight = 14;

// "Courier New" 8 pt where it exists, otherwise the system's fixed-pitch font at that size; made
// smaller where its ascent and descent would not fit a grid row (kGridTextHeight), so that the
// row lines never cut a letter's descender.
QFont MonospacedFont();
// font, or a smaller size of it, whose ascent and descent together are at most pixels high.
QFont FitFontToHeight(QFont font, int pixels);

// Where a file dialog opens when there is no earlier choice: the user's documents folder, else
// home. Never the working folder, which for an installed program may be one the user cannot write.
QString UserFilesFolder();

// The texts of a row are Latin-1 bytes.
inline QString Q(const std::string &s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Input/output failures are reported with the text of this error.
inline std::runtime_error IoError(const QString &text) {
    return std::runtime_error(text.toStdString());
}

// The system's text for an errno value.
QString SystemError(int error);
