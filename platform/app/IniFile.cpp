// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace {

// Loads a settings file as a list of raw lines, each with its own line end, and changes only the
// lines a write touches. Reads and writes find the section first, then the key inside it, decoding
// names only for the comparison. Writes stay in memory until UpdateFile joins the list again.
// Decoding is checked by a round trip: a lone byte E9 does not survive it as UTF-8, so it is read
// as Latin-1.
QString Decode(const QByteArray &bytes) {
    // UTF-8 when it is UTF-8; otherwise one byte, one character, so nothing turns into U+FFFD.
    const QString utf8 = QString::fromUtf8(bytes);
    return utf8.toUtf8() == bytes ? utf8 : QString::fromLatin1(bytes);
}

} // namespace

TIniFile::TIniFile(const QString &fileName) : FileName_(fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        if (nl < 0) {
            Lines_.append({bytes.mid(start), QByteArray()});
            break;
        }
        // For "a=1\r\nb" the break is at 4 and the CR at 3, so the text is "a=1" and the next line
        // starts at 5; "b" then gets an empty End.
        const bool cr = nl > start && bytes[nl - 1] == '\r';
        Lines_.append(
            {bytes.mid(start, nl - start - (cr ? 1 : 0)), cr ? QByteArray("\r\n") : QByteArray("\n")});
        start = nl + 1;
    }
}

// The first matching header wins, so a repeated section further down is not looked at. Blanks
// inside the brackets do not count: "[ Main ]" matches "main".
int TIniFile::FindSection(const QString &section) const {
    for (int i = 0; i < Lines_.size(); ++i) {
        const QByteArray t = Lines_[i].Text.trimmed();
        if (!t.startsWith('[') || !t.endsWith(']'))
            continue;
        if (Decode(t.mid(1, t.size() - 2)).trimmed().compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Trailing blank lines stay outside the section, so a new key lands above the gap. With the header
// at 0, a key at 1, a blank at 2 and the next header at 3, the result is 2. Comment lines count as
// entries.
int TIniFile::SectionEnd(int sectionLine) const {
    int end = sectionLine + 1;
    for (int i = sectionLine + 1; i < Lines_.size(); ++i) {
        const QByteArray t = Lines_[i].Text.trimmed();
        if (t.startsWith('['))
            break;
        if (!t.isEmpty())
            end = i + 1;
    }
    return end;
}

int TIniFile::FindKey(int sectionLine, const QString &key) const {
    if (sectionLine < 0)
        return -1;
    for (int i = sectionLine + 1; i < Lines_.size(); ++i) {
        const QByteArray &line = Lines_[i].Text;
        if (line.trimmed().startsWith('['))
            break;
        const qsizetype eq = line.indexOf('=');
        // A line that starts with '=' has no key. A commented ";a=1" yields the key ";a" and so
        // does not match "a".
        if (eq > 0 && Decode(line.left(eq)).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const {
    const int line = FindKey(FindSection(section), key);
    if (line < 0)
        return def;
    const QByteArray &l = Lines_[line].Text;
    return Decode(l.mid(l.indexOf('=') + 1));
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const {
    const QString text = ReadString(section, key, QString()).trimmed();
    bool ok = false;
    int value = 0;
    // "$1F" and "0x1F" both give 31; a bare "$" fails to convert and gives def.
    if (text.startsWith('$') || text.startsWith("0x", Qt::CaseInsensitive))
        value = text.mid(text.startsWith('$') ? 1 : 2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : def;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value) {
    int s = FindSection(section);
    if (s < 0) {
        if (!Lines_.isEmpty() && Lines_.last().End.isEmpty())
            Lines_.last().End = "\r\n"; // the new section starts on a line of its own
        // Puts one blank line before the new section unless the file already ends with one.
        if (!Lines_.isEmpty() && !Lines_.last().Text.trimmed().isEmpty())
            Lines_.append({QByteArray(), "\r\n"});
        Lines_.append({'[' + section.toUtf8() + ']', "\r\n"});
        s = static_cast<int>(Lines_.size()) - 1;
    }
    const int k = FindKey(s, key);
    // Values go on one line: a line break in a value would break the file.
    QString v = value;
    v.replace('\r', ' ').replace('\n', ' ');
    if (k >= 0) {
        QByteArray &text = Lines_[k].Text;
        // Everything up to and including '=' stays, so the key keeps its spelling and spacing.
        text = text.left(text.indexOf('=') + 1) + v.toUtf8();
        return;
    }
    const int at = SectionEnd(s);
    // Without this, the new entry would be glued to an unterminated last line.
    if (at == Lines_.size() && !Lines_.isEmpty() && Lines_.last().End.isEmpty())
        Lines_.last().End = "\r\n";
    Lines_.insert(at, {key.toUtf8() + '=' + v.toUtf8(), "\r\n"});
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::UpdateFile() const {
    QSaveFile f(FileName_);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Cannot write the settings file \"%1\": %2")
                                     .arg(FileName_, f.errorString())
                                     .toStdString());
    QByteArray out;
    for (const TLine &line : Lines_) {
        out += line.Text;
        out += line.End;
    }
    // The result needs no check here: QSaveFile remembers a failed write and commit then fails,
    // leaving the old file untouched.
    f.write(out);
    if (!f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write the settings file \"%1\": %2")
                                     .arg(FileName_, f.errorString())
                                     .toStdString());
}
