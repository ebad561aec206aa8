// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureFeeder.h"

#include <algorithm>

namespace {

struct TCancelled {};

} // namespace

TCaptureFeeder::TCaptureFeeder(std::string path, int defaultSource)
    : Thread_(
          [this, path = std::move(path), defaultSource]() mutable { Run(std::move(path), defaultSource); }) {}

TCaptureFeeder::~TCaptureFeeder() {
    Cancel();
    Thread_.join();
}

void TCaptureFeeder::Run(std::string path, int defaultSource) {
    std::string error;
    try {
        ReadCaptureFile(
            path, defaultSource,
            [this](TCaptureEvent &&e) {
                std::unique_lock lock(Lock_);
                Room_.wait(lock, [this] { return Queue_.size() < QueueCapacity || Cancelled_; });
                if (Cancelled_)
                    throw TCancelled{};
                Queue_.push_back(std::move(e));
            },
            [this](double share) { Progress_ = share; });
    } catch (const TCancelled &) {
    } catch (const std::exception &e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    std::lock_guard lock(Lock_);
    Error_ = std::move(error);
    Finished_ = true;
}

bool TCaptureFeeder::Take(std::vector<TCaptureEvent> &out, std::size_t max) {
    std::lock_guard lock(Lock_);
    const std::size_t n = std::min(max, Queue_.size());
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(std::move(Queue_.front()));
        Queue_.pop_front();
    }
    if (n > 0)
        Room_.notify_one();
    return !(Finished_ && Queue_.empty());
}

void TCaptureFeeder::Cancel() {
    {
        std::lock_guard lock(Lock_);
        Cancelled_ = true;
    }
    Room_.notify_all();
}

std::string TCaptureFeeder::Error() const {
    std::lock_guard lock(Lock_);
    return Error_;
}
