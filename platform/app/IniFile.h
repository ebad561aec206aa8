// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small INI reader/writer: key lookups are case-insensitive, values are kept as written, and
// every line it does not change (other sections, other keys, comments) stays byte for byte as it
// was, whatever its encoding and line end.

#include <QByteArray>
#include <QList>
#include <QString>

class TIniFile {
public:
    // Reads the file when it exists; a missing or unreadable file reads as empty.
    explicit TIniFile(const QString &fileName);

    // Values are read as UTF-8 (bytes that are not UTF-8 one byte, one character).
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // A value that is not a whole 32-bit number gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;

    // Values are written as UTF-8; a new line ends with CR LF.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);

    // Writes the file; throws std::runtime_error when it cannot be written.
    void UpdateFile() const;

private:
    struct TLine {
        QByteArray Text; // without its line end
        QByteArray End;  // "\r\n", "\n" or "" (the last line of a file without a final line end)
    };
    int FindSection(const QString &section) const;         // line index of "[section]" or -1
    int FindKey(int sectionLine, const QString &key) const; // line index or -1
    int SectionEnd(int sectionLine) const;                  // line after its last entry
    QString FileName_;
    QList<TLine> Lines_;
};
