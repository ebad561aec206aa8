// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns SIGTERM and SIGINT into an ordinary close of the main window, so that it saves its
// settings and closes its inputs as when the user closes it. The signal handler only writes a
// byte into a pipe; the rest happens on the UI thread when the pipe becomes readable.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

class TSignalCloser : public QObject {
    Q_OBJECT
public:
    // One instance per process, made as soon as the application object exists, so that a signal
    // that comes while the window is being built ends an error box open meanwhile (and any that
    // opens after it) rather than waiting behind it. A second signal of the same kind ends the
    // program the usual way, should the window not close.
    explicit TSignalCloser(QWidget *window = nullptr, QObject *parent = nullptr);
    ~TSignalCloser() override;

    // The window a signal closes. One that came before closes it once the event loop runs.
    void SetWindow(QWidget *window);

    // Catches the signals from now on; one that comes before the window exists closes it as soon
    // as it does. The program calls this first thing, so that no start-up step can be cut off.
    static void InstallHandlers();

    int SignalsSeen() const { return SignalsSeen_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PipeReadable();
    void CloseModals();

    QPointer<QWidget> Window_;
    QSocketNotifier *Notifier_ = nullptr;
    int SignalsSeen_ = 0;
    bool Pending_ = false; // a signal came before the window was set
};
