// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorReport.h"

#include <QMessageBox>

#include <cstdio>

namespace {
// Shows unhandled errors one box at a time. Every report ends in ReportUnhandledError(text), which
// owns the Showing flag and the pending count and text; the Later calls queue it on the
// application object instead of running it at once. TApplication::notify feeds it what escapes an
// event handler. The box is a widget, so immediate calls belong on the GUI thread.
TErrorBoxHook BoxHook;
bool Showing = false;
int Further = 0;
QString LastFurther;

void ShowBox(const QString &text) {
    if (BoxHook) {
        BoxHook(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}
} // namespace

QString FurtherErrorsText(int count, const QString &lastText) {
    // The text goes in last, so a "%1" inside an error message is not taken for a place marker.
    return QStringLiteral("%1 further errors occurred while this message was shown. The last one:\n\n%2")
        .arg(count)
        .arg(lastText);
}

void ReportUnhandledError(const QString &text) {
    // The box runs an event loop; handlers that fail meanwhile land here again.
    if (Showing) {
        // Three failures during one box give Further = 3 and the third text; the first two texts
        // are not kept.
        ++Further;
        LastFurther = text;
        return;
    }
    Showing = true;
    try {
        ShowBox(text);
        while (Further > 0) {
            const QString summary = FurtherErrorsText(Further, LastFurther);
            // Reset before the box opens: errors during the summary are counted afresh and give
            // the loop another round.
            Further = 0;
            LastFurther.clear();
            ShowBox(summary);
        }
    } catch (...) {
        // A box that cannot be shown must not leave the report locked.
    }
    Showing = false;
    Further = 0;
    LastFurther.clear();
}

void ReportUnhandledError(const std::exception &error) {
    ReportUnhandledError(QString::fromUtf8(error.what()));
}

namespace {
// The text of the exception being handled (call inside a catch block).
QString CurrentExceptionText() {
    try {
        // Rethrowing with no exception in flight ends the program through std::terminate.
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
} // namespace

void ReportCurrentException() {
    ReportUnhandledError(CurrentExceptionText());
}

void ReportUnhandledErrorLater(const QString &text) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    QMetaObject::invokeMethod(app, [text] { ReportUnhandledError(text); }, Qt::QueuedConnection);
}

void ReportCurrentExceptionLater() {
    ReportUnhandledErrorLater(CurrentExceptionText());
}

TErrorBoxHook SetErrorBoxHook(TErrorBoxHook hook) {
    TErrorBoxHook previous = std::move(BoxHook);
    BoxHook = std::move(hook);
    return previous;
}

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}
