// SPDX-License-Identifier: GPL-3.0-or-later
#include "ObjectText.h"

#include <cmath>
#include <limits>

// Builds and compares typed property values, parses object text into a tree of nodes and writes
// such a tree back as text. ObjectTextToTree checks the size and hands the bytes to a TParser,
// which descends recursively from ParseRoot through ParseObject and ParseValue. Its methods share
// one cursor, made of FPos, FLine and FLineStart, and report failures as EParserError with a line
// and column. In the other direction TreeToObjectText runs AppendObject and AppendValue, which
// append to a single buffer and keep no state. Parser and writer must agree on the syntax, so a
// change to how a value is written needs a matching change in its parse method.
TValue TValue::Integer(std::int64_t v) {
    TValue r;
    r.Kind = vkInteger;
    r.Int = v;
    return r;
}
TValue TValue::Real(double v) {
    TValue r;
    r.Kind = vkFloat;
    r.Float = v;
    return r;
}
TValue TValue::Ident(const QString &name) {
    TValue r;
    r.Kind = vkIdent;
    r.Text = name;
    return r;
}
// Uses the same Text field as Ident; only Kind tells them apart, so the string 'Left' and the
// identifier Left are different values.
TValue TValue::String(const QString &text) {
    TValue r;
    r.Kind = vkString;
    r.Text = text;
    return r;
}
TValue TValue::Set(const QStringList &members) {
    TValue r;
    r.Kind = vkSet;
    r.Members = members;
    return r;
}
TValue TValue::Binary(const QByteArray &bytes) {
    TValue r;
    r.Kind = vkBinary;
    r.Bytes = bytes;
    return r;
}
// Takes the vector by value so that a caller such as ParseList can move its items in without
// copying them.
TValue TValue::List(std::vector<TValue> items) {
    TValue r;
    r.Kind = vkList;
    r.Items = std::move(items);
    return r;
}

// Values of different kinds are unequal, with no conversion: Integer 1 is not Real 1.0. WriteNode
// relies on this comparison to leave out properties that have their default value.
bool TValue::operator==(const TValue &o) const {
    if (Kind != o.Kind)
        return false;
    switch (Kind) {
    case vkNone:
        return true;
    case vkInteger:
        return Int == o.Int;
    case vkFloat:
        return Float == o.Float;
    case vkIdent:
        return Text.compare(o.Text, Qt::CaseInsensitive) == 0;
    case vkString:
        return Text == o.Text;
    // Order and letter case do not matter: [akLeft, akTop] equals [AKTOP, akLeft]. The sizes are
    // compared first because the loop looks in one direction only and would otherwise accept a
    // subset.
    case vkSet: {
        if (Members.size() != o.Members.size())
            return false;
        for (const QString &m : Members)
            if (!o.Members.contains(m, Qt::CaseInsensitive))
                return false;
        return true;
    }
    case vkBinary:
        return Bytes == o.Bytes;
    case vkList:
        return Items == o.Items;
    }
    return false;
}

// The article is part of the text because the result is put straight into sentences such as "a
// component name is expected, not a string".
QString TValue::KindName() const {
    switch (Kind) {
    case vkNone:
        return QStringLiteral("nothing");
    case vkInteger:
        return QStringLiteral("an integer");
    case vkFloat:
        return QStringLiteral("a real number");
    case vkIdent:
        return QStringLiteral("an identifier");
    case vkString:
        return QStringLiteral("a string");
    case vkSet:
        return QStringLiteral("a set");
    case vkBinary:
        return QStringLiteral("binary data");
    case vkList:
        return QStringLiteral("a list");
    }
    return {};
}

EStreamError::EStreamError(const QString &message, int line, int column)
    : std::runtime_error(
          line > 0
              ? QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column).toStdString()
              : message.toStdString()),
      FMessage(message), FLine(line), FColumn(column) {}

// Returns the first match, ignoring case, or nullptr. The pointer leads into Properties, so it is
// valid only until that vector changes.
const TPropertyNode *TObjectNode::FindProperty(const QString &name) const {
    for (const TPropertyNode &p : Properties)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

// Plain ASCII ranges, independent of the locale. Bytes of 0x80 and above do not match, which is
// why ReadIdent can convert its bytes as Latin-1.
bool IsIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Returns -1 for anything else, including the '\0' that Peek gives at the end of the text, so
// digit loops stop there without a test of their own.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Parses one text from start to end and is then used up, as nothing resets the cursor.
class TParser {
public:
    // Keeps only a pointer to the bytes, so the array passed in must outlive the parser. The
    // limits are copied.
    TParser(const QByteArray &text, const TObjectTextLimits &limits)
        : FText(text.constData()), FSize(text.size()), FLimits(limits) {}

    TObjectNode ParseRoot() {
        SkipBlanks();
        // The root counts as level 1, so MaxDepth is the number of levels allowed, the root
        // included.
        TObjectNode root = ParseObject(1);
        SkipBlanks();
        if (FPos < FSize)
            Fail(QStringLiteral("Text after the final end"));
        return root;
    }

private:
    [[noreturn]] void Fail(const QString &message) const { throw EParserError(message, FLine, Column()); }
    // For errors that belong to the start of a construct the cursor has already moved past, such
    // as an unterminated string.
    [[noreturn]] void FailAt(const QString &message, int line, int column) const {
        throw EParserError(message, line, column);
    }
    // Counts from 1 and in bytes, so a character that takes two bytes in UTF-8 moves the column by
    // two.
    int Column() const { return static_cast<int>(FPos - FLineStart) + 1; }
    bool AtEnd() const { return FPos >= FSize; }
    // Gives '\0' beyond the end, but a zero byte in the text looks the same, so code that must
    // know the difference asks AtEnd.
    char Peek(std::int64_t ahead = 0) const { return FPos + ahead < FSize ? FText[FPos + ahead] : '\0'; }

    // Blanks, tabs and line ends (CR LF, LF, CR alone) between tokens.
    void SkipBlanks() {
        while (FPos < FSize) {
            const char c = FText[FPos];
            if (c == ' ' || c == '\t') {
                ++FPos;
            } else if (c == '\n') {
                ++FPos;
                NewLine();
            } else if (c == '\r') {
                ++FPos;
                // CR LF is consumed as a pair so that it counts as one line.
                if (FPos < FSize && FText[FPos] == '\n')
                    ++FPos;
                NewLine();
            } else {
                break;
            }
        }
    }
    // Call only after the line end has been consumed, because the current position becomes the
    // start of the new line.
    void NewLine() {
        ++FLine;
        FLineStart = FPos;
    }

    QString ReadIdent() {
        if (!IsIdentStart(Peek()))
            Fail(AtEnd() ? QStringLiteral("Unexpected end of text, an identifier expected")
                         : QStringLiteral("Identifier expected"));
        const std::int64_t start = FPos;
        const int column = Column();
        while (FPos < FSize && IsIdentChar(FText[FPos])) {
            // Tested before the byte is taken, so an identifier of exactly MaxIdentifierBytes
            // still passes.
            if (FPos - start >= FLimits.MaxIdentifierBytes)
                FailAt(IdentifierTooLong(), FLine, column);
            ++FPos;
        }
        return QString::fromLatin1(FText + start, static_cast<qsizetype>(FPos - start));
    }
    // Identifier with dots: Font.Name, Module1.Display1.
    QString ReadDottedIdent() {
        const int column = Column();
        QString s = ReadIdent();
        // A dot is taken only when an identifier can start right after it; otherwise it stays for
        // the caller to reject.
        while (Peek() == '.' && IsIdentStart(Peek(1))) {
            ++FPos;
            s += QLatin1Char('.');
            s += ReadIdent();
            // ReadIdent limits each part; this limits the joined name, dots included.
            if (s.size() > FLimits.MaxIdentifierBytes)
                FailAt(IdentifierTooLong(), FLine, column);
        }
        return s;
    }
    QString IdentifierTooLong() const {
        return QStringLiteral("Identifier longer than %1 characters").arg(FLimits.MaxIdentifierBytes);
    }
    static bool IsKeyword(const QString &word, const char *keyword) {
        return word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
    }

    // Expects the cursor on the keyword and returns just behind the matching end. Properties and
    // children may be mixed in the text, but they go into separate lists, so their order relative
    // to each other is not kept.
    TObjectNode ParseObject(int depth) {
        if (depth > FLimits.MaxDepth)
            Fail(QStringLiteral("Objects nested deeper than %1 levels").arg(FLimits.MaxDepth));
        // Counts objects over the whole text, whatever their level, while the depth test above
        // limits the recursion.
        if (++FObjects > FLimits.MaxObjects)
            Fail(QStringLiteral("More than %1 objects").arg(FLimits.MaxObjects));
        TObjectNode node;
        node.Line = FLine;
        node.Column = Column();
        if (AtEnd())
            Fail(QStringLiteral("Unexpected end of text, object expected"));
        const QString keyword = IsIdentStart(Peek()) ? ReadIdent() : QString();
        // The three keywords are treated alike, and the node does not record which one was used.
        if (!IsKeyword(keyword, "object") && !IsKeyword(keyword, "inherited") &&
            !IsKeyword(keyword, "inline"))
            FailAt(QStringLiteral("object expected"), node.Line, node.Column);
        SkipSpacesOnLine();
        QString first = ReadIdent();
        SkipSpacesOnLine();
        // With a colon the first word is the object's name: "Knob1: TKnob" gives name Knob1 and
        // class TKnob. A single word is the class, and the name stays empty.
        if (Peek() == ':') {
            ++FPos;
            SkipSpacesOnLine();
            node.Name = first;
            node.ClassName = ReadIdent();
        } else {
            node.ClassName = first;
        }
        // The rest of the header line must be empty.
        SkipSpacesOnLine();
        if (!AtEnd() && Peek() != '\r' && Peek() != '\n')
            Fail(QStringLiteral("Line end expected after the object's class"));
        for (;;) {
            SkipBlanks();
            if (AtEnd())
                FailAt(QStringLiteral("Missing end of object %1")
                           .arg(ShortForMessage(node.Name.isEmpty() ? node.ClassName : node.Name)),
                       node.Line, node.Column);
            const int line = FLine, column = Column();
            if (!IsIdentStart(Peek()))
                Fail(QStringLiteral("Property name, object or end expected"));
            // Restoring FPos alone is enough to reread the word, because an identifier cannot
            // cross a line end.
            const std::int64_t save = FPos;
            const QString word = ReadIdent();
            // A property may itself be called end: "end = 5" and "end.Size = 5" are properties,
            // and only a bare end closes the object.
            if (IsKeyword(word, "end") && Peek() != '.' && !NextIsEquals()) {
                return node;
            }
            if ((IsKeyword(word, "object") || IsKeyword(word, "inherited") || IsKeyword(word, "inline")) &&
                !NextIsEquals()) {
                // Goes back to the keyword, since ParseObject reads it itself and takes the node's
                // position from it.
                FPos = save;
                node.Children.push_back(ParseObject(depth + 1));
                continue;
            }
            FPos = save;
            TPropertyNode prop;
            prop.Line = line;
            prop.Column = column;
            prop.Name = ReadDottedIdent();
            SkipSpacesOnLine();
            if (Peek() != '=')
                Fail(QStringLiteral("= expected"));
            ++FPos;
            SkipSpacesOnLine(); // the value starts on the property's line
            if (AtEnd() || Peek() == '\r' || Peek() == '\n')
                Fail(QStringLiteral("Value expected"));
            prop.Value = ParseValue(depth);
            node.Properties.push_back(std::move(prop));
        }
    }

    void SkipSpacesOnLine() {
        while (Peek() == ' ' || Peek() == '\t')
            ++FPos;
    }
    // Looks ahead without consuming anything. Skipping blanks may cross line ends, so the line
    // number and line start must be restored with the position, or later errors would point to the
    // wrong place.
    bool NextIsEquals() {
        const std::int64_t save = FPos;
        const int line = FLine;
        const std::int64_t lineStart = FLineStart;
        SkipBlanks();
        const bool eq = Peek() == '=';
        FPos = save;
        FLine = line;
        FLineStart = lineStart;
        return eq;
    }

    // The first character decides the kind, so the caller must have skipped blanks. Words such as
    // True or nil come out as identifiers; their meaning is left to whoever uses the value.
    TValue ParseValue(int depth) {
        const char c = Peek();
        if (AtEnd())
            Fail(QStringLiteral("Unexpected end of text, a value expected"));
        if (c == '\'' || c == '#')
            return TValue::String(ParseString());
        if (c == '-' || c == '+' || c == '$' || IsDigit(c))
            return ParseNumber();
        if (IsIdentStart(c))
            return TValue::Ident(ReadDottedIdent());
        if (c == '[')
            return ParseSet();
        if (c == '(')
            return ParseList(depth);
        if (c == '{')
            return ParseBinary();
        Fail(QStringLiteral("Value expected"));
    }

    TValue ParseNumber() {
        const int line = FLine, column = Column();
        bool negative = false;
        if (Peek() == '-' || Peek() == '+') {
            negative = Peek() == '-';
            ++FPos;
        }
        // Hexadecimal digits fill a 64-bit pattern, at most 16 of them with leading zeros counted.
        // A minus negates the pattern: -$1 becomes 0 - 1, all bits set, which is -1 as a signed
        // number.
        if (Peek() == '$') {
            ++FPos;
            if (HexDigit(Peek()) < 0)
                Fail(QStringLiteral("Hexadecimal digits expected"));
            std::uint64_t v = 0;
            int digits = 0;
            while (HexDigit(Peek()) >= 0) {
                v = v * 16 + static_cast<std::uint64_t>(HexDigit(Peek()));
                if (++digits > 16)
                    FailAt(QStringLiteral("Number too large"), line, column);
                ++FPos;
            }
            CheckNumberEnd();
            // $FFFFFFFF reads as the 32-bit pattern it is written for; beyond 32 bits, as 64.
            return TValue::Integer(static_cast<std::int64_t>(negative ? 0 - v : v)); // two's complement
        }
        if (!IsDigit(Peek()))
            Fail(QStringLiteral("Digits expected"));
        const std::int64_t start = FPos;
        while (IsDigit(Peek()))
            ++FPos;
        bool real = false;
        // A fraction needs a digit after the dot. In "1." the dot is not taken, and CheckNumberEnd
        // then rejects it.
        if (Peek() == '.' && IsDigit(Peek(1))) {
            real = true;
            ++FPos;
            while (IsDigit(Peek()))
                ++FPos;
        }
        // The e belongs to the number only when a digit follows, with or without a sign. Skipping
        // two characters takes the e and either the sign or the first digit; the loop takes the
        // rest. An exponent makes the value Real, so 1e3 is 1000.0 and not an integer.
        if ((Peek() == 'e' || Peek() == 'E') &&
            (IsDigit(Peek(1)) || ((Peek(1) == '-' || Peek(1) == '+') && IsDigit(Peek(2))))) {
            real = true;
            FPos += 2;
            while (IsDigit(Peek()))
                ++FPos;
        }
        CheckNumberEnd();
        const QByteArray digits(FText + start, static_cast<qsizetype>(FPos - start));
        if (real) {
            bool ok = false;
            double d = digits.toDouble(&ok);
            // Values beyond the range of a double, such as 1e999, are refused instead of becoming
            // infinite.
            if (!ok || !std::isfinite(d))
                FailAt(QStringLiteral("Invalid number"), line, column);
            return TValue::Real(negative ? -d : d);
        }
        bool ok = false;
        const qulonglong u = digits.toULongLong(&ok);
        // The negative range reaches one further than the positive one: 9223372036854775808 is
        // accepted only with a minus.
        const std::uint64_t limit =
            negative ? (std::uint64_t(1) << 63) : std::uint64_t(std::numeric_limits<std::int64_t>::max());
        if (!ok || u > limit)
            FailAt(QStringLiteral("Number too large"), line, column);
        // The smallest integer is returned directly, because its magnitude does not fit into int64
        // and could not be negated there.
        if (negative)
            return TValue::Integer(u == limit ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(u));
        return TValue::Integer(static_cast<std::int64_t>(u));
    }
    // Keeps a number from running into what follows: 12abc and 1.2.3 are errors, not a number
    // followed by something else.
    void CheckNumberEnd() {
        if (IsIdentChar(Peek()) || Peek() == '.')
            Fail(QStringLiteral("Invalid number"));
    }

    // 'abc''d'#13#10'e' + 'more'
    QString ParseString() {
        // The pieces are collected as UTF-8 and decoded once at the end, so multi-byte characters
        // between quotes pass through byte by byte.
        QByteArray bytes;
        const int line = FLine, column = Column();
        for (;;) {
            if (Peek() == '\'') {
                ++FPos;
                for (;;) {
                    if (AtEnd() || Peek() == '\r' || Peek() == '\n')
                        FailAt(QStringLiteral("Unterminated string"), line, column);
                    const char c = FText[FPos++];
                    if (c == '\'') {
                        // Two quotes in a row stand for one quote character; a single one closes
                        // the piece.
                        if (Peek() == '\'') {
                            ++FPos;
                            bytes += '\'';
                            continue;
                        }
                        break;
                    }
                    bytes += c;
                    CheckStringSize(bytes, line, column);
                }
            } else if (Peek() == '#') {
                ++FPos;
                std::uint32_t code = 0;
                int digits = 0;
                if (Peek() == '$') {
                    ++FPos;
                    while (HexDigit(Peek()) >= 0) {
                        code = code * 16 + static_cast<std::uint32_t>(HexDigit(Peek()));
                        ++FPos;
                        // The digit limits here and in the decimal branch also keep code from
                        // overflowing its 32 bits before the range test below.
                        if (++digits > 6)
                            Fail(QStringLiteral("Invalid character code"));
                    }
                } else {
                    while (IsDigit(Peek())) {
                        code = code * 10 + static_cast<std::uint32_t>(Peek() - '0');
                        ++FPos;
                        if (++digits > 7)
                            Fail(QStringLiteral("Invalid character code"));
                    }
                }
                // Surrogate codes are refused, so a character above $FFFF must be given as one
                // code, such as #128512, not as a pair.
                if (digits == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    Fail(QStringLiteral("Invalid character code"));
                const char32_t ch = code;
                bytes += QString::fromUcs4(&ch, 1).toUtf8();
                CheckStringSize(bytes, line, column);
            } else {
                break;
            }
            // A + joins the next piece, also across line ends.
            const std::int64_t save = FPos;
            const int saveLine = FLine;
            const std::int64_t saveLineStart = FLineStart;
            SkipBlanks();
            if (Peek() == '+') {
                ++FPos;
                SkipBlanks();
                if (Peek() != '\'' && Peek() != '#')
                    Fail(QStringLiteral("String expected after +"));
                continue;
            }
            // Without a + the skipped blanks are given back, and only a piece that follows
            // directly still belongs to the string. In a list, 'a'#13 is therefore one item, 'a'
            // 'b' are two, and 'a' + 'b' is one again.
            FPos = save;
            FLine = saveLine;
            FLineStart = saveLineStart;
            if (Peek() != '\'' && Peek() != '#')
                break;
        }
        return QString::fromUtf8(bytes);
    }
    void CheckStringSize(const QByteArray &bytes, int line, int column) const {
        if (bytes.size() > FLimits.MaxStringBytes)
            FailAt(QStringLiteral("String longer than %1 bytes").arg(FLimits.MaxStringBytes), line, column);
    }

    TValue ParseSet() {
        ++FPos; // [
        QStringList members;
        SkipBlanks();
        // An empty set is recognised only here, so a trailing comma as in [a,] fails when
        // ReadIdent finds no name.
        if (Peek() == ']') {
            ++FPos;
            return TValue::Set(members);
        }
        for (;;) {
            SkipBlanks();
            members << ReadIdent();
            if (members.size() > FLimits.MaxListItems)
                Fail(QStringLiteral("More than %1 items in a set").arg(FLimits.MaxListItems));
            SkipBlanks();
            if (Peek() == ',') {
                ++FPos;
                continue;
            }
            if (Peek() == ']') {
                ++FPos;
                return TValue::Set(members);
            }
            Fail(AtEnd() ? QStringLiteral("Unexpected end of text in a set")
                         : QStringLiteral(", or ] expected"));
        }
    }

    // Items are separated by blanks alone, and a comma is an error. Nested lists add to the same
    // depth count as objects, so an object at the deepest allowed level cannot hold a list.
    TValue ParseList(int depth) {
        const int line = FLine, column = Column();
        if (depth + 1 > FLimits.MaxDepth)
            Fail(QStringLiteral("Values nested deeper than %1 levels").arg(FLimits.MaxDepth));
        ++FPos; // (
        std::vector<TValue> items;
        for (;;) {
            SkipBlanks();
            if (AtEnd())
                FailAt(QStringLiteral("Unterminated list"), line, column);
            if (Peek() == ')') {
                ++FPos;
                return TValue::List(std::move(items));
            }
            if (static_cast<int>(items.size()) >= FLimits.MaxListItems)
                Fail(QStringLiteral("More than %1 items in a list").arg(FLimits.MaxListItems));
            items.push_back(ParseValue(depth + 1));
        }
    }

    TValue ParseBinary() {
        const int line = FLine, column = Column();
        ++FPos; // {
        QByteArray bytes;
        for (;;) {
            SkipBlanks();
            if (AtEnd())
                FailAt(QStringLiteral("Unterminated binary data"), line, column);
            if (Peek() == '}') {
                ++FPos;
                return TValue::Binary(bytes);
            }
            // Both digits of a byte must stand together, while blanks between bytes are free: "0A
            // FF" gives two bytes, "0 A" fails.
            const int hi = HexDigit(Peek()), lo = HexDigit(Peek(1));
            if (hi < 0 || lo < 0)
                Fail(QStringLiteral("Hexadecimal byte expected in binary data"));
            bytes += static_cast<char>(hi * 16 + lo);
            FPos += 2;
        }
    }

    const char *FText;
    std::int64_t FSize;
    TObjectTextLimits FLimits;
    std::int64_t FPos = 0;
    int FLine = 1;
    // Offset of the first byte of the current line, from which Column is worked out.
    std::int64_t FLineStart = 0;
    int FObjects = 0;
};

} // namespace

TObjectNode ObjectTextToTree(const QByteArray &text, const TObjectTextLimits &limits) {
    if (text.size() > limits.MaxBytes)
        throw EParserError(QStringLiteral("Text larger than %1 bytes").arg(limits.MaxBytes), 1, 1);
    TParser parser(text, limits);
    return parser.ParseRoot();
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

void AppendIndent(QByteArray &out, int indent) {
    out.append(indent, ' ');
}

// Control characters are written as # codes outside the quotes, because ParseString does not
// accept a line end inside them. The text a, CR, LF, b, quote becomes 'a'#13#10'b''': the quotes
// close before #13, open again at b, and the quote is doubled. The pieces touch, so no + is
// needed.
QByteArray StringToText(const QString &s) {
    if (s.isEmpty())
        return "''";
    QByteArray out;
    bool quoted = false;
    // Works on whole code points, so a character stored as a surrogate pair in the QString is
    // converted in one step.
    const auto ucs4 = s.toUcs4();
    for (char32_t ch : ucs4) {
        if (ch < 32 || ch == 127) {
            if (quoted) {
                out += '\'';
                quoted = false;
            }
            out += '#';
            out += QByteArray::number(static_cast<uint>(ch));
        } else {
            if (!quoted) {
                out += '\'';
                quoted = true;
            }
            if (ch == U'\'')
                out += "''";
            else
                out += QString::fromUcs4(&ch, 1).toUtf8();
        }
    }
    if (quoted)
        out += '\'';
    return out;
}

QByteArray RealToText(double d) {
    // 17 significant digits are enough to get the same double back. A whole number such as 2 gets
    // ".0" added, since the parser would otherwise return an Integer, which does not equal the
    // Real it came from.
    QByteArray s = QByteArray::number(d, 'g', 17);
    if (!s.contains('.') && !s.contains('e') && !s.contains('E'))
        s += ".0";
    return s;
}

// Starts at the current position and writes no line end after the value; the caller adds it. The
// indent is that of the line holding the value and matters only for kinds that span several lines.
void AppendValue(QByteArray &out, const TValue &v, int indent) {
    switch (v.Kind) {
    case TValue::vkNone:
        out += "''"; // cannot happen for a written property; keeps the text readable
        break;
    case TValue::vkInteger:
        out += QByteArray::number(static_cast<qlonglong>(v.Int));
        break;
    case TValue::vkFloat:
        out += RealToText(v.Float);
        break;
    case TValue::vkIdent:
        out += v.Text.toLatin1();
        break;
    case TValue::vkString:
        out += StringToText(v.Text);
        break;
    case TValue::vkSet:
        out += '[';
        out += v.Members.join(QStringLiteral(", ")).toLatin1();
        out += ']';
        break;
    case TValue::vkBinary: {
        out += '{';
        static const char hex[] = "0123456789ABCDEF";
        for (qsizetype i = 0; i < v.Bytes.size(); ++i) {
            // Also true for the first byte, so data begins on a line of its own: 40 bytes give a
            // line of 32 and a line of 8, while empty data stays {}.
            if (i % 32 == 0) {
                out += "\r\n";
                AppendIndent(out, indent + 2);
            }
            // Without the unsigned cast, bytes from 0x80 up could be negative and index outside
            // the digit table.
            const auto b = static_cast<unsigned char>(v.Bytes[i]);
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        out += '}';
        break;
    }
    case TValue::vkList:
        out += '(';
        // Each item gets its own line, which also separates it from the one before. The closing
        // parenthesis follows the last item directly, and an empty list is ().
        for (const TValue &item : v.Items) {
            out += "\r\n";
            AppendIndent(out, indent + 2);
            AppendValue(out, item, indent + 2);
        }
        out += ')';
        break;
    }
}

// Writes the properties first and then the children, each level two spaces further in.
void AppendObject(QByteArray &out, const TObjectNode &node, int indent) {
    AppendIndent(out, indent);
    out += "object ";
    // An unnamed object is written as its class alone, the form ParseObject reads back with an
    // empty name.
    if (!node.Name.isEmpty()) {
        out += node.Name.toLatin1();
        out += ": ";
    }
    out += node.ClassName.toLatin1();
    out += "\r\n";
    for (const TPropertyNode &p : node.Properties) {
        AppendIndent(out, indent + 2);
        out += p.Name.toLatin1();
        out += " = ";
        AppendValue(out, p.Value, indent + 2);
        out += "\r\n";
    }
    for (const TObjectNode &child : node.Children)
        AppendObject(out, child, indent + 2);
    AppendIndent(out, indent);
    out += "end\r\n";
}

} // namespace

QByteArray ValueToText(const TValue &value, int indent) {
    QByteArray out;
    AppendValue(out, value, indent);
    return out;
}

QByteArray TreeToObjectText(const TObjectNode &root) {
    QByteArray out;
    AppendObject(out, root, 0);
    return out;
}
