// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The component text form and its parsed tree (the "binary component form" of this program).
//
//   object Knob1: TKnob          <- "object Name: TClass", or "object TClass" when unnamed
//     MinValue = 0               <- "Prop = value", two blanks more per level
//     Font.Style = [fsBold]
//     Lines = (
//       'first'
//       'second')
//     object Display1: TDisplay
//     end
//   end
//
// Lines end with CR LF when written; the reader also takes LF alone (and CR alone).
// Values:
//   integers      -12, 3 (also $FF hexadecimal when read), 64-bit at most
//   reals         1.5, -2E3 (read only; no kit property is written as one)
//   identifiers   True, dfNote, clWhite, Module1.Display1 (dots allowed: qualified names)
//   strings       'text' with '' for a quote; a character below 32 or 127 is written outside the
//                 quotes as #nn (decimal), glued to its neighbours: 'a'#13#10'b'. The reader also
//                 takes #nn anywhere in a string (any Unicode code point) and joins pieces written
//                 on several lines with +. Text is UTF-8.
//   sets          [fsBold, fsItalic]
//   binary data   { 0A1B2C ... } hexadecimal, on as many lines as needed
//   lists         ( item item ... ), one item per line when written
// Property names may be dotted (Font.Name).
//
// The reader is bounded (TObjectTextLimits) and reports every error with its line and column;
// identifiers (class, object, property and reference names) are at most 255 characters.

#include "Component.h" // MaxIdentifierLength, ShortForMessage

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>
#include <vector>

// One value of the component text form.
struct TValue {
    enum TKind { vkNone, vkInteger, vkFloat, vkIdent, vkString, vkSet, vkBinary, vkList };
    TKind Kind = vkNone;
    std::int64_t Int = 0;
    double Float = 0;
    QString Text;              // identifier (may be dotted) or string
    QStringList Members;       // set members
    QByteArray Bytes;          // binary data
    std::vector<TValue> Items; // list items

    static TValue Integer(std::int64_t v);
    static TValue Real(double v);
    static TValue Ident(const QString &name);
    static TValue String(const QString &text);
    static TValue Set(const QStringList &members);
    static TValue Binary(const QByteArray &bytes);
    static TValue List(std::vector<TValue> items);
    static TValue Boolean(bool v) { return Ident(v ? QStringLiteral("True") : QStringLiteral("False")); }
    bool operator==(const TValue &other) const;
    QString KindName() const; // "integer", "identifier", ... for error texts
};

// An error of the text form or of reading it into components. Message() is the bare text (for
// an unknown class exactly "Class %s not found"); what() adds the position when there is one.
class EStreamError : public std::runtime_error {
public:
    EStreamError(const QString &message, int line = 0, int column = 0);
    QString Message() const { return FMessage; }
    int Line() const { return FLine; }
    int Column() const { return FColumn; }

private:
    QString FMessage;
    int FLine, FColumn;
};
class EParserError : public EStreamError { // the text is not a well-formed component text form
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError { // well formed, but does not fit the classes it names
public:
    using EStreamError::EStreamError;
};

struct TObjectTextLimits {
    std::int64_t MaxBytes = 64 * 1024 * 1024;
    int MaxDepth = 64; // nesting of objects (and of lists inside values)
    int MaxStringBytes = 1024 * 1024;
    int MaxIdentifierBytes = MaxIdentifierLength; // each part of a dotted name, and the whole
    int MaxListItems = 1000000;
    int MaxObjects = 1000000;
};

struct TPropertyNode {
    QString Name;
    TValue Value;
    int Line = 0, Column = 0;
};

struct TObjectNode {
    QString Name;      // "" when unnamed
    QString ClassName; // "TKnob"
    int Line = 0, Column = 0;
    std::vector<TPropertyNode> Properties;
    std::vector<TObjectNode> Children;

    const TPropertyNode *FindProperty(const QString &name) const; // ignores case
};

// Parses one object (with its children). Text after its final end, other than blanks, is an error.
TObjectNode ObjectTextToTree(const QByteArray &text, const TObjectTextLimits &limits = {});
// Writes the tree in the text form (CR LF line ends).
QByteArray TreeToObjectText(const TObjectNode &root);

// Text of one value as written (strings quoted and escaped, sets bracketed ...); lists and binary
// data laid out for the given indentation.
QByteArray ValueToText(const TValue &value, int indent = 0);
