// SPDX-License-Identifier: GPL-3.0-or-later
#include "ManPage.h"

#include <QStringList>

namespace {

// The three fonts that Inline and the font requests tell apart. Roman has no tag of its own: Open
// and Close give an empty string for it.
enum class TFont { Roman, Bold, Italic };

QString Open(TFont f) {
    return f == TFont::Bold ? QStringLiteral("<b>") : f == TFont::Italic ? QStringLiteral("<i>") : QString();
}
QString Close(TFont f) {
    return f == TFont::Bold     ? QStringLiteral("</b>")
           : f == TFont::Italic ? QStringLiteral("</i>")
                                : QString();
}

// The text found here goes into Inline's output as it stands, so each entry must already be valid
// HTML; that is why dq is an entity. The comparison is exact and case matters.
QString Special(const QString &name) {
    static const struct {
        const char *Name;
        const char16_t *Text;
    } kSpecials[] = {{"->", u"\u2192"}, {"<-", u"\u2190"}, {"em", u"\u2014"}, {"en", u"\u2013"},
                     {"bu", u"\u2022"}, {"co", u"\u00A9"}, {"lq", u"\u201C"}, {"rq", u"\u201D"},
                     {"oq", u"\u2018"}, {"cq", u"\u2019"}, {"aq", u"'"},      {"dq", u"&quot;"},
                     {"mu", u"\u00D7"}, {"hy", u"-"},      {"rs", u"\\"},     {"ti", u"~"},
                     {"ha", u"^"},      {"de", u"\u00B0"}, {"+-", u"\u00B1"}, {"<=", u"\u2264"},
                     {">=", u"\u2265"}};
    for (const auto &s : kSpecials)
        if (name == QLatin1String(s.Name))
            return QString::fromUtf16(s.Text);
    return {}; // a character the pages do not use: left out rather than shown as code
}

// Text with its escapes resolved, as HTML; it starts in font and ends in it again.
QString Inline(const QString &s, TFont font) {
    // Turns one line or argument into HTML by itself. Other characters pass through, while &, <
    // and > become entities. With font Roman, "a\fBb\fPc" gives "a<b>b</b>c".
    QString out = Open(font);
    TFont current = font, previous = font;
    const auto setFont = [&](TFont f) {
        // The old tag closes before the new one opens, so font tags never nest: "\fBa\fIb" gives
        // "<b>a</b><i>b</i>".
        out += Close(current) + Open(f);
        // Only one step back is remembered, so a second \fP returns to the font the first one
        // left.
        previous = current;
        current = f;
    };
    for (qsizetype i = 0, n = s.size(); i < n; ++i) {
        const QChar c = s[i];
        if (c != QLatin1Char('\\')) {
            if (c == QLatin1Char('&'))
                out += QStringLiteral("&amp;");
            else if (c == QLatin1Char('<'))
                out += QStringLiteral("&lt;");
            else if (c == QLatin1Char('>'))
                out += QStringLiteral("&gt;");
            else
                out += c;
            continue;
        }
        // Steps from the backslash to the character that selects the escape. A backslash that ends
        // the text is dropped.
        if (++i >= n)
            break;
        switch (s[i].unicode()) {
        case '-':
            out += QLatin1Char('-');
            break;
        case 'e':
        case '\\':
            out += QLatin1Char('\\');
            break;
        case ' ':
        case '~':
            out += QStringLiteral("&nbsp;");
            break;
        case '"': // a comment to the end of the line
            i = n;
            break;
        case '(':
            out += Special(s.mid(i + 1, 2));
            // Leaves i on the second letter of the name, and the loop's own step moves past it. If
            // the name is cut short, i passes the end and the loop stops.
            i += 2;
            break;
        case '[': {
            // A name in brackets can have any length: in "\[em]" the two characters between the
            // brackets are looked up. Without a closing bracket the rest of the text is taken as
            // the name.
            const qsizetype end = s.indexOf(QLatin1Char(']'), i);
            out += Special(s.mid(i + 1, (end < 0 ? n : end) - i - 1));
            i = end < 0 ? n : end;
            break;
        }
        case '*': // a defined string: the pages define none
            i += (i + 1 < n && s[i + 1] == QLatin1Char('(')) ? 3 : 1;
            break;
        case 'f': {
            const QChar f = i + 1 < n ? s[++i] : QChar();
            if (f == QLatin1Char('B'))
                setFont(TFont::Bold);
            else if (f == QLatin1Char('I'))
                setFont(TFont::Italic);
            else if (f == QLatin1Char('P'))
                setFont(previous);
            else if (f == QLatin1Char('(')) {
                // A font name of two letters, as in "\f(CW", is skipped whole, so its letters do
                // not show up in the text.
                i += 2;
                setFont(TFont::Roman);
            } else
                setFont(TFont::Roman);
            break;
        }
        // These escapes print nothing. "\&" lets a line begin with a dot and still be text: "\&.x"
        // is no request to ManPageHtml and comes out as ".x".
        case '&':
        case '|':
        case '^':
        case ')':
        case 'c':
            break;
        default:
            out += s[i];
        }
    }
    // Closes whichever font is in force, so a font change left open here does not run on into the
    // text added next.
    return out + Close(current);
}

// A request's arguments: words, or text in double quotes ("" in it is a quote).
QStringList Arguments(const QString &rest) {
    // Escapes stay unresolved here, as Inline handles them later. The rest `"a ""b""" c` gives two
    // arguments, `a "b"` and `c`. An empty pair of quotes gives an empty argument, and a quote
    // never closed runs to the end.
    QStringList args;
    qsizetype i = 0;
    const qsizetype n = rest.size();
    while (i < n) {
        while (i < n && rest[i] == QLatin1Char(' '))
            ++i;
        if (i >= n)
            break;
        QString arg;
        if (rest[i] == QLatin1Char('"')) {
            for (++i; i < n; ++i) {
                if (rest[i] == QLatin1Char('"')) {
                    if (i + 1 < n && rest[i + 1] == QLatin1Char('"')) {
                        arg += QLatin1Char('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                arg += rest[i];
            }
        } else {
            for (; i < n && rest[i] != QLatin1Char(' '); ++i) {
                arg += rest[i];
                if (rest[i] == QLatin1Char('\\') && i + 1 < n)
                    arg += rest[++i]; // an escaped space stays in the word
            }
        }
        args << arg;
    }
    return args;
}

// Builds the page block by block. Request and Line feed Text_ and Tag_; Flush wraps them in the
// tags that Kind_ calls for and appends them to Html. What has been gathered since the last Flush
// is not in Html yet, so the caller must end with a Flush.
class TPage {
public:
    QString Html;

    void Request(const QString &name, const QStringList &args) {
        if (name == QLatin1String("TH")) {
            // Flushing first keeps the order of the page: the text gathered so far must be in Html
            // before a heading is appended to it.
            Flush();
            if (!args.isEmpty())
                Html += QStringLiteral("<h2>%1(%2)</h2>")
                            .arg(Inline(args[0].toLower(), TFont::Roman), args.value(1).toHtmlEscaped());
        } else if (name == QLatin1String("SH") || name == QLatin1String("SS")) {
            Flush();
            const QString tag = name == QLatin1String("SH") ? QStringLiteral("h3") : QStringLiteral("h4");
            // Without arguments the heading's text is the next line that is not blank, which Line
            // picks up through HeadingNext_.
            if (args.isEmpty())
                HeadingNext_ = tag;
            else
                Html +=
                    QStringLiteral("<%1>%2</%1>").arg(tag, Inline(args.join(QLatin1Char(' ')), TFont::Roman));
        } else if (name == QLatin1String("PP") || name == QLatin1String("LP") || name == QLatin1String("P")) {
            Flush();
        } else if (name == QLatin1String("TP")) {
            Flush();
            // The next piece of text becomes the tag, whether it comes from a plain line or a font
            // request; Text then moves on to TagBody.
            Kind_ = TKind::TagNext;
        } else if (name == QLatin1String("IP")) {
            Flush();
            Kind_ = TKind::TagBody;
            // The tag comes with the request, so the text that follows is body at once. Without an
            // argument the tag is empty.
            Tag_ = Inline(args.value(0), TFont::Roman);
        } else if (name == QLatin1String("B") || name == QLatin1String("I")) {
            const TFont font = name == QLatin1String("B") ? TFont::Bold : TFont::Italic;
            if (args.isEmpty())
                FontNext_ = font;
            else
                Text(Inline(args.join(QLatin1Char(' ')), font));
        } else if (name.size() == 2 && QStringLiteral("BIR").contains(name[0]) &&
                   QStringLiteral("BIR").contains(name[1]) && name[0] != name[1]) {
            // Alternating fonts, the words set close together.
            QString html;
            // The letters of the name take turns: ".BR foo (1)" gives "<b>foo</b>(1)", with no
            // space between the arguments.
            for (qsizetype i = 0; i < args.size(); ++i)
                html += Inline(args[i], FontOf(name[i % 2]));
            Text(html);
        } else if (name == QLatin1String("nf") || name == QLatin1String("EX")) {
            Flush();
            Kind_ = TKind::Pre;
        } else if (name == QLatin1String("fi") || name == QLatin1String("EE")) {
            Flush();
        } else if (name == QLatin1String("br")) {
            // Preformatted lines already end in a line break of their own.
            if (Kind_ != TKind::Pre)
                Text_ += QStringLiteral("<br>");
        }
        // Anything else (.RS, .RE, .SM, .ad, ...) changes only the look on a terminal.
    }

    void Line(const QString &line) {
        // Tested before the blank line check, so that blank lines inside preformatted text are
        // kept instead of ending the block.
        if (Kind_ == TKind::Pre) {
            Text_ += Inline(line, TFont::Roman) + QLatin1Char('\n');
            return;
        }
        if (line.trimmed().isEmpty()) {
            Flush();
            return;
        }
        if (!HeadingNext_.isEmpty()) {
            Html += QStringLiteral("<%1>%2</%1>").arg(HeadingNext_, Inline(line, TFont::Roman));
            HeadingNext_.clear();
            return;
        }
        // A font request without arguments holds for one text line only, so it is reset as soon as
        // it is read.
        const TFont font = FontNext_;
        FontNext_ = TFont::Roman;
        Text(Inline(line, font));
    }

    void Flush() {
        switch (Kind_) {
        case TKind::Text:
            if (!Text_.isEmpty())
                Html += QStringLiteral("<p>%1</p>").arg(Text_);
            break;
        case TKind::TagNext:
        case TKind::TagBody:
            // A .TP that got neither tag nor text leaves nothing behind. Both strings go into a
            // single arg call, so a "%2" inside the tag is not mistaken for a placeholder.
            if (!Tag_.isEmpty() || !Text_.isEmpty())
                Html += QStringLiteral("<dl><dt>%1</dt><dd>%2</dd></dl>").arg(Tag_, Text_);
            break;
        case TKind::Pre:
            Html += QStringLiteral("<pre>%1</pre>").arg(Text_);
            break;
        }
        // Every block ends in the plain text state, so a request that flushes, such as .PP, also
        // ends preformatted text or a tagged item.
        Kind_ = TKind::Text;
        Text_.clear();
        Tag_.clear();
    }

private:
    enum class TKind { Text, TagNext, TagBody, Pre };

    static TFont FontOf(QChar c) {
        return c == QLatin1Char('B') ? TFont::Bold : c == QLatin1Char('I') ? TFont::Italic : TFont::Roman;
    }

    // Takes finished HTML and escapes nothing. After .TP, the request ".B \-v" and the line
    // "Prints more." make the tag "<b>-v</b>" and the body "Prints more.".
    void Text(const QString &html) {
        if (Kind_ == TKind::TagNext) {
            Tag_ = html;
            Kind_ = TKind::TagBody;
            return;
        }
        // Source lines of one paragraph are joined by a space, as their line breaks are not kept.
        if (!Text_.isEmpty())
            Text_ += QLatin1Char(' ');
        Text_ += html;
    }

    TKind Kind_ = TKind::Text;
    QString Text_, Tag_, HeadingNext_;
    TFont FontNext_ = TFont::Roman;
};

} // namespace

// Lines that begin with a dot or an apostrophe are requests, the others text.
QString ManPageHtml(const QString &roff) {
    TPage page;
    for (const QString &raw : roff.split(QLatin1Char('\n'))) {
        QString line = raw;
        // With CR LF line ends the split leaves the CR on the line, where it would get into the
        // text.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\''))) {
            const QString body = line.mid(1).trimmed();
            if (body.isEmpty() || body.startsWith(QLatin1String("\\\"")))
                continue; // an empty request or a comment
            const qsizetype space = body.indexOf(QLatin1Char(' '));
            page.Request(space < 0 ? body : body.left(space),
                         Arguments(space < 0 ? QString() : body.mid(space + 1)));
            continue;
        }
        page.Line(line);
    }
    // The last block has no request after it to close it; without this call it would be missing
    // from the result.
    page.Flush();
    return page.Html;
}
