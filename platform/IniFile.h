// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small INI reader/writer: key lookups are case-insensitive, values are kept as written, and
// every line it does not change (other sections, other keys, comments) stays as it was.

#include <QString>
#include <QStringList>

class TIniFile {
public:
    // Reads the file when it exists; a missing or unreadable file reads as empty.
    explicit TIniFile(const QString &fileName);

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // A value that is not a whole 32-bit number gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);

    // Writes the file (CR LF line ends); throws std::runtime_error when it cannot be written.
    void UpdateFile() const;

private:
    int FindSection(const QString &section) const;               // line index of "[section]" or -1
    int FindKey(int sectionLine, const QString &key) const;       // line index or -1
    int SectionEnd(int sectionLine) const;                        // line after its last entry
    QString FileName_;
    QStringList Lines_;
};
