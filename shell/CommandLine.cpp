// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

namespace {
// Turns the program's arguments into one of three outcomes: go on, end after printing information,
// or end with a usage error. HandleCommandLine registers its own options plus two tables of Qt
// names, parses once, then tests for a parse error, help, version and surplus files in that order;
// the first that applies decides the result. It works on plain argc and argv, before an
// application object exists, and prints through C stdio.
constexpr const char *kProgram = "korvane";

// Options the application object understands itself; accepted here so that they reach it.
const char *const kQtValueOptions[] = {"platform",        "platformpluginpath",
                                       "platformtheme",   "plugin",
                                       "qwindowgeometry", "qwindowicon",
                                       "qwindowtitle",    "session",
                                       "display",         "geometry",
                                       "style",           "stylesheet",
                                       "qmljsdebugger",   "name",
                                       "title",           "visual",
                                       "ncols",           "cmap"};
// These take no value, so the word after one stays a positional argument: "-reverse a.mid" opens
// a.mid, while "-style a.mid" would take it as the style.
const char *const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Adds no line end, so each text brings its own. The temporary byte array lives until fputs
// returns, which keeps the pointer valid.
void Print(std::FILE *to, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), to);
}
} // namespace

int HandleCommandLine(int argc, char **argv, QString *file) {
    QCommandLineParser parser;
    // Qt's options are written with one dash (-style fusion); ours accept one or two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Korvane shows the MIDI messages between a four-slot modular synthesizer (\"nm\") and its PC\n"
        "editor (\"pc\"), raw and interpreted. It listens on two MIDI inputs and never sends.\n"
        "Given a FILE, it opens that capture once its window is up, as File > Open capture does: a\n"
        "Standard MIDI File (.mid), raw MIDI bytes (.syx) or hex text.\n"
        "\n"
        "Settings (korvane.INI) and the debug log (debug.txt) lie beside a program run from a writable\n"
        "folder of its own; an installed program keeps them in $XDG_CONFIG_HOME/korvane/ (default\n"
        "~/.config/korvane/).\n"
        "Qt's own options (-style, -platform, ...) are passed on to Qt."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version and exits."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A capture to open."),
                                 QStringLiteral("[FILE]"));
    for (const char *name : kQtValueOptions) {
        // The value name is what makes the parser expect a value after the option; without it
        // "fusion" in "-style fusion" would count as a FILE.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    QStringList arguments;
    // argv[0] goes in too, because parse() takes the first element as the program's name and skips
    // it.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // There is no application object yet, so the parser cannot name the program itself.
    const QString usage =
        parser.helpText().replace(QStringLiteral("<executable_name>"), QLatin1String(kProgram));
    // The help text begins with its usage line; + 1 keeps the line end, so that "Try" starts on a
    // new line in the error messages.
    const QString usageLine = usage.left(usage.indexOf(QLatin1Char('\n')) + 1);

    // parse() only reports a failure, where process() would print and end the program itself. An
    // unknown option beside --help therefore still gives 2.
    if (!parser.parse(arguments)) {
        // One arg() call with three texts replaces them in a single pass, so a "%1" inside the
        // error text is not expanded again.
        Print(stderr, QStringLiteral("%1: %2\n%3Try '%1 --help' for more information.\n")
                          .arg(QLatin1String(kProgram), parser.errorText(), usageLine));
        return 2;
    }
    if (parser.isSet(help)) {
        Print(stdout, usage);
        return 0;
    }
    if (parser.isSet(version)) {
        Print(stdout,
              QStringLiteral("%1 %2\n").arg(QLatin1String(kProgram), QStringLiteral(KORVANE_VERSION)));
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        Print(stderr, QStringLiteral(
                          "%1: unexpected argument '%2': one capture at a time\n%3Try '%1 --help' for more "
                          "information.\n")
                          .arg(QLatin1String(kProgram), files.at(1), usageLine));
        return 2;
    }
    // Written only on the way to -1; the earlier returns leave the caller's string as it was.
    if (file)
        *file = files.isEmpty() ? QString() : files.first();
    return -1;
}
