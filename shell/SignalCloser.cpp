// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalCloser.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {
int PipeFds[2] = {-1, -1};
struct sigaction PreviousTerm, PreviousInt;

extern "C" void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(PipeFds[1], &byte, 1);
    errno = saved;
}

bool Instance = false;
} // namespace

void TSignalCloser::InstallHandlers() {
    if (PipeFds[0] >= 0)
        return;
    if (::pipe2(PipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("Cannot create the signal pipe");
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &action, &PreviousTerm);
    ::sigaction(SIGINT, &action, &PreviousInt);
}

TSignalCloser::TSignalCloser(QWidget *window, QObject *parent) : QObject(parent), Window_(window) {
    if (Instance)
        throw std::logic_error("TSignalCloser exists already");
    InstallHandlers();
    Instance = true;
    // A byte already in the pipe (a signal during start-up) makes it readable at once.
    Notifier_ = new QSocketNotifier(PipeFds[0], QSocketNotifier::Read, this);
    connect(Notifier_, &QSocketNotifier::activated, this, &TSignalCloser::PipeReadable);
}

TSignalCloser::~TSignalCloser() {
    if (Pending_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    ::sigaction(SIGTERM, &PreviousTerm, nullptr);
    ::sigaction(SIGINT, &PreviousInt, nullptr);
    delete Notifier_;
    ::close(PipeFds[0]);
    ::close(PipeFds[1]);
    PipeFds[0] = PipeFds[1] = -1;
    Instance = false;
}

void TSignalCloser::SetWindow(QWidget *window) {
    Window_ = window;
    if (!Pending_)
        return;
    Pending_ = false;
    QCoreApplication::instance()->removeEventFilter(this);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (Window_)
                Window_->close();
        },
        Qt::QueuedConnection);
}

void TSignalCloser::PipeReadable() {
    char buffer[64];
    ssize_t n;
    while ((n = ::read(PipeFds[0], buffer, sizeof buffer)) > 0)
        SignalsSeen_ += int(n);
    CloseModals();
    if (!Window_) {
        // Still starting: the boxes that open from now on go as this one did, and the window
        // closes once it is there.
        if (!Pending_)
            QCoreApplication::instance()->installEventFilter(this);
        Pending_ = true;
        return;
    }
    Window_->close();
}

// A modal dialog open over the window is cancelled first, so that its caller goes on and the
// window closes as if the user had closed the dialog and then the window.
void TSignalCloser::CloseModals() {
    QWidget *previous = nullptr;
    while (QWidget *modal = QApplication::activeModalWidget()) {
        if (modal == previous || modal == Window_ || !modal->close())
            break;
        previous = modal;
    }
}

bool TSignalCloser::eventFilter(QObject *watched, QEvent *event) {
    if (Pending_ && event->type() == QEvent::Show && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isModal())
        QMetaObject::invokeMethod(this, &TSignalCloser::CloseModals, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}
