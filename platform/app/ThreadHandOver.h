// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work handed from a worker thread to a QObject's thread through Qt's event queue. Qt orders the
// post with the delivery under its own lock, which ThreadSanitizer cannot see (futex-based, in a
// library not built for it), so it would take every hand-over for a race. Under ThreadSanitizer a
// lock of ours around the post and at the start of the delivery shows it the order; in any other
// build this is a plain queued invokeMethod.

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define KORVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANE_TSAN 1
#endif
#endif

#ifdef KORVANE_TSAN
inline std::mutex &HandOverLock() {
    static std::mutex lock;
    return lock;
}
#endif

// Runs fn on receiver's thread, queued; nothing when receiver is null.
template <class F> void InvokeQueued(QObject *receiver, F &&fn) {
#ifdef KORVANE_TSAN
    // The event, and fn in it, is made under the lock; the delivery takes the lock before fn runs.
    std::lock_guard posting(HandOverLock());
    QMetaObject::invokeMethod(
        receiver,
        [fn = std::forward<F>(fn)]() mutable {
            { std::lock_guard delivered(HandOverLock()); }
            fn();
        },
        Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(receiver, std::forward<F>(fn), Qt::QueuedConnection);
#endif
}
