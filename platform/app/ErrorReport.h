// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report of unhandled errors: an error that escapes an event handler is shown in a modal
// message box with its text, and the program goes on. Reports never nest: errors that come in
// while a box is open are counted and summed up in one box after it closes.

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

void ReportUnhandledError(const QString &text);
void ReportUnhandledError(const std::exception &error);
// Call inside a catch block: reports whatever is being handled.
void ReportCurrentException();
// The same, shown once control is back in the event loop: for places that must not run one (a
// destructor, with objects half gone). The text is copied now.
void ReportUnhandledErrorLater(const QString &text);
void ReportCurrentExceptionLater();

// Runs a handler; anything it throws goes to the report.
template <class F> void Guarded(F &&handler) {
    try {
        std::forward<F>(handler)();
    } catch (...) {
        ReportCurrentException();
    }
}

// Runs a step whose errors are dropped without a word (choosing a MIDI input by name is quiet).
template <class F> void SwallowErrors(F &&step) {
    try {
        std::forward<F>(step)();
    } catch (...) {
    }
}

// Runs a step that may fail again and again (a write to a full disk): the first failure goes to
// the report, the next ones are quiet until a run succeeds. shown holds that state.
template <class F> void GuardedOnce(bool &shown, F &&step) {
    try {
        std::forward<F>(step)();
        shown = false;
    } catch (...) {
        if (!shown) {
            shown = true;
            ReportCurrentException();
        }
    }
}

// Text of the box shown after an open report closed, for the errors that came in meanwhile.
QString FurtherErrorsText(int count, const QString &lastText);

// Replaces the modal box (tests): the hook is called where the box would be shown and
// returns when it would close. An empty hook restores the box. Returns the previous hook.
using TErrorBoxHook = std::function<void(const QString &text)>;
TErrorBoxHook SetErrorBoxHook(TErrorBoxHook hook);

// The application object: exceptions that escape an event handler are reported, not fatal.
class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
