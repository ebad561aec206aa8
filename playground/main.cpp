// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-kit: a small patch editor on the component kit alone.
#include "ErrorReport.h"
#include "ExampleModules.h"
#include "KitResources.h"
#include "KitWindow.h"
#include "PatchPrint.h"
#include "PatchStream.h"
#include "WireBox.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {
// The parser runs before the application object exists and cannot know the program's name.
QString Usage(const QCommandLineParser &parser) {
    return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("korvane-kit"));
}

void Print(FILE *to, const QString &text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
    std::fflush(to);
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication::setApplicationName(QStringLiteral("korvane-kit"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    // The command line is read before any window system is needed (--help, --version, --print).
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Places modules, wires them and saves and loads patches."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption printOption(QStringLiteral("print"),
                                         QStringLiteral("Loads PATCH and prints its modules and wires."));
    parser.addOption(printOption);
    parser.addPositionalArgument(QStringLiteral("PATCH"), QStringLiteral("The patch file to open."),
                                 QStringLiteral("[PATCH]"));
    if (!parser.parse(arguments)) {
        Print(stderr, parser.errorText() + QLatin1Char('\n') + Usage(parser));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        Print(stdout, Usage(parser));
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Print(stdout, QStringLiteral("korvane-kit %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    const bool print = parser.isSet(printOption);
    if (files.size() > 1 || (print && files.size() != 1)) {
        Print(stderr, Usage(parser));
        return 2;
    }
    if (print && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no window is shown

    TApplication app(argc, argv);
    KitStartup();
    RegisterExampleModules();
    int rc = 0;
    {
        TKitWindow window;
        if (print) {
            // Loaded as the window would, without showing it; messages go to standard error.
            SetPatchMessageHook([](QWidget *, const QString &text) {
                Print(stderr, QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')).trimmed() + '\n');
            });
            window.ShowError = [](const QString &text) { Print(stderr, text + QLatin1Char('\n')); };
            if (window.OpenPatch(files[0]))
                Print(stdout, PrintPatch(*window.Panel()));
            else
                rc = 1;
        } else {
            window.show();
            if (!files.isEmpty())
                window.OpenPatch(files[0]); // a damaged patch shows its error; the window stays
            rc = app.exec();
        }
    }
    UnRegisterExampleModules();
    KitShutdown();
    return rc;
}
