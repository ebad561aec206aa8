// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureFeeder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

struct TCancelled {};

} // namespace

struct TCaptureFeeder::TState {
    std::mutex Lock;
    std::condition_variable Room, Done;
    std::deque<TCaptureEvent> Queue;
    bool Finished = false;
    std::string Error;
    std::atomic<bool> Cancelled{false};
    std::atomic<double> Progress{0};
};

void TCaptureFeeder::Run(const std::shared_ptr<TState> &s, const std::string &path, int defaultSource) {
    std::string error;
    try {
        ReadCaptureFile(
            path, defaultSource,
            [&s](TCaptureEvent &&e) {
                std::unique_lock lock(s->Lock);
                s->Room.wait(lock, [&s] { return s->Queue.size() < QueueCapacity || s->Cancelled; });
                if (s->Cancelled)
                    throw TCancelled{};
                s->Queue.push_back(std::move(e));
            },
            [&s](double share) { s->Progress = share; });
    } catch (const TCancelled &) {
    } catch (const std::exception &e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    std::lock_guard lock(s->Lock);
    s->Error = std::move(error);
    s->Finished = true;
    s->Done.notify_all();
}

TCaptureFeeder::TCaptureFeeder(std::string path, int defaultSource)
    : S_(std::make_shared<TState>()),
      Thread_([s = S_, path = std::move(path), defaultSource] { Run(s, path, defaultSource); }) {}

TCaptureFeeder::~TCaptureFeeder() {
    Cancel();
    // A cancelled reader ends within a moment; joining one that sits in open or read would hang the
    // window for as long as nothing writes to what it reads.
    std::unique_lock lock(S_->Lock);
    const bool ended =
        S_->Done.wait_for(lock, std::chrono::milliseconds(200), [this] { return S_->Finished; });
    lock.unlock();
    if (ended)
        Thread_.join();
    else
        Thread_.detach();
}

bool TCaptureFeeder::Take(std::vector<TCaptureEvent> &out, std::size_t max) {
    std::lock_guard lock(S_->Lock);
    const std::size_t n = std::min(max, S_->Queue.size());
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(std::move(S_->Queue.front()));
        S_->Queue.pop_front();
    }
    if (n > 0)
        S_->Room.notify_one();
    return !(S_->Finished && S_->Queue.empty());
}

void TCaptureFeeder::Cancel() {
    {
        std::lock_guard lock(S_->Lock);
        S_->Cancelled = true;
    }
    S_->Room.notify_all();
}

double TCaptureFeeder::Progress() const {
    return S_->Progress.load();
}

std::string TCaptureFeeder::Error() const {
    std::lock_guard lock(S_->Lock);
    return S_->Error;
}
