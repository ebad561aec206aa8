// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A manual page in the man(7) macros, as rich text for a window of the program: the requests the
// project's pages use (.TH .SH .SS .PP .TP .B .I and their alternating forms, .nf/.fi, .EX/.EE,
// .br) and the common escapes. Anything else is dropped, never shown as markup.

#include <QString>

// The page as HTML that a QTextDocument shows: headings, paragraphs, tagged paragraphs, bold and
// italic text, examples as preformatted text.
QString ManPageHtml(const QString &roff);
