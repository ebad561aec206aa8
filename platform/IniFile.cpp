// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

// Keeps the whole settings file as a list of lines and edits it in place. Reads and writes both go
// through FindSection and then FindKey, so where a section or key occurs twice, the first one
// counts. Writes change only the lines in memory; UpdateFile puts them on disk.
TIniFile::TIniFile(const QString &fileName) : FileName_(fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Settings are plain text; bytes that are not UTF-8 are kept one byte, one character.
    const QByteArray bytes = f.read(16 * 1024 * 1024);
    const QString text = QString::fromLocal8Bit(bytes);
    Lines_ = text.split('\n');
    for (QString &line : Lines_)
        if (line.endsWith('\r'))
            line.chop(1);
    // A file that ends in a line break splits into one empty piece too many: "a", "b", "". Kept,
    // it would add a blank line at each save.
    if (!Lines_.isEmpty() && Lines_.last().isEmpty())
        Lines_.removeLast();
}

int TIniFile::FindSection(const QString &section) const {
    for (int i = 0; i < Lines_.size(); ++i) {
        const QString t = Lines_[i].trimmed();
        if (t.startsWith('[') && t.endsWith(']') && t.mid(1, t.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int TIniFile::SectionEnd(int sectionLine) const {
    int end = sectionLine + 1;
    for (int i = sectionLine + 1; i < Lines_.size(); ++i) {
        const QString t = Lines_[i].trimmed();
        if (t.startsWith('['))
            break;
        if (!t.isEmpty())
            end = i + 1;
    }
    return end;
}

int TIniFile::FindKey(int sectionLine, const QString &key) const {
    // Takes FindSection's -1 as it is, so callers can chain the two without a check.
    if (sectionLine < 0)
        return -1;
    for (int i = sectionLine + 1; i < Lines_.size(); ++i) {
        const QString &line = Lines_[i];
        if (line.trimmed().startsWith('['))
            break;
        const int eq = line.indexOf('=');
        // A line that starts with '=' has no key and is passed over.
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const {
    const int line = FindKey(FindSection(section), key);
    if (line < 0)
        return def;
    const QString &l = Lines_[line];
    return l.mid(l.indexOf('=') + 1);
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const {
    const QString text = ReadString(section, key, QString()).trimmed();
    bool ok = false;
    int value = 0;
    // Hexadecimal is accepted in two spellings: "$1F" and "0x1F" both give 31. A missing key gives
    // an empty text, which fails to convert and so yields def.
    if (text.startsWith('$') || text.startsWith("0x", Qt::CaseInsensitive))
        value = text.mid(text.startsWith('$') ? 1 : 2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : def;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value) {
    int s = FindSection(section);
    if (s < 0) {
        // A new section is set off by one blank line, unless the file is empty or already ends in
        // one.
        if (!Lines_.isEmpty() && !Lines_.last().trimmed().isEmpty())
            Lines_.append(QString());
        Lines_.append('[' + section + ']');
        s = static_cast<int>(Lines_.size()) - 1;
    }
    const int k = FindKey(s, key);
    // Values go on one line: a line break in a value would break the file.
    QString v = value;
    v.replace('\r', ' ').replace('\n', ' ');
    // Everything up to and including '=' stays, so the key keeps its spelling and spacing: "Port =
    // 1" set to 2 becomes "Port =2".
    if (k >= 0)
        Lines_[k] = Lines_[k].left(Lines_[k].indexOf('=') + 1) + v;
    else
        Lines_.insert(SectionEnd(s), key + '=' + v);
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::UpdateFile() const {
    // QSaveFile writes to a temporary file and replaces the old one in commit, so a failure on the
    // way leaves the old settings whole. A failed write also makes commit return false, which is
    // why it is checked only there.
    QSaveFile f(FileName_);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Cannot write the settings file \"%1\": %2")
                                     .arg(FileName_, f.errorString())
                                     .toStdString());
    QByteArray out;
    for (const QString &line : Lines_) {
        out += line.toLocal8Bit();
        out += "\r\n";
    }
    f.write(out);
    if (!f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write the settings file \"%1\": %2")
                                     .arg(FileName_, f.errorString())
                                     .toStdString());
}
