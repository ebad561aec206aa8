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
    std::condition_variable Room, Done, Read;      // Read: a block was handed on, or reading ended
    std::deque<std::vector<TCaptureEvent>> Ready;  // read, in file order
    std::vector<std::vector<TCaptureEvent>> Spare; // taken back from the window, to fill again
    bool Finished = false;
    std::string Error;
    bool ErrorIsWhole = false;
    std::atomic<bool> Cancelled{false};
    std::atomic<double> Progress{0};
};

void TCaptureFeeder::Run(const std::shared_ptr<TState> &s, const std::string &path, int defaultSource) {
    std::string error;
    bool whole = false;
    std::vector<TCaptureEvent> block;
    std::size_t capacity = FirstBlockCapacity;
    block.reserve(capacity);
    // Hands the block on (waiting while enough are read ahead) and takes a spare one to fill.
    const auto handOn = [&] {
        std::unique_lock lock(s->Lock);
        s->Room.wait(lock, [&s] { return s->Ready.size() < BlocksAhead || s->Cancelled; });
        if (s->Cancelled)
            throw TCancelled{};
        s->Ready.push_back(std::move(block));
        s->Read.notify_one();
        block = {};
        if (!s->Spare.empty()) {
            block = std::move(s->Spare.back());
            s->Spare.pop_back();
        }
        lock.unlock();
        block.clear(); // the window's events are freed here, on this thread
        capacity = std::min(capacity * 2, BlockCapacity);
        block.reserve(capacity);
    };
    try {
        ReadCaptureFile(
            path, defaultSource,
            [&](TCaptureEvent &&e) {
                if (s->Cancelled.load(std::memory_order_relaxed))
                    throw TCancelled{};
                block.push_back(std::move(e));
                if (block.size() >= capacity)
                    handOn();
            },
            [&s](double share) { s->Progress = share; });
        if (!block.empty())
            handOn();
    } catch (const TCancelled &) {
    } catch (const ENotSmfError &e) { // another kind of file: said whole, nothing is damaged
        error = "\"" + path + "\" is " + e.what() + ".";
        whole = true;
    } catch (const std::exception &e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    // What the reader read before its error is still shown: its last block goes on.
    std::lock_guard lock(s->Lock);
    if (!block.empty() && !s->Cancelled)
        s->Ready.push_back(std::move(block));
    s->Error = std::move(error);
    s->ErrorIsWhole = whole;
    s->Finished = true;
    s->Done.notify_all();
    s->Read.notify_all();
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

bool TCaptureFeeder::Take(std::vector<TCaptureEvent> &block, std::chrono::steady_clock::time_point deadline) {
    std::vector<TCaptureEvent> used = std::move(block);
    block = {};
    std::unique_lock lock(S_->Lock);
    if (used.capacity() > 0 && !S_->Finished)
        S_->Spare.push_back(std::move(used));
    // Waiting here, not in the event loop: a window that went round its loop each time the reader
    // was a moment behind would spend the processor the reader needs.
    S_->Read.wait_until(lock, deadline, [this] { return !S_->Ready.empty() || S_->Finished; });
    if (S_->Ready.empty())
        return !S_->Finished;
    block = std::move(S_->Ready.front());
    S_->Ready.pop_front();
    S_->Room.notify_one();
    return true;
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

bool TCaptureFeeder::ErrorIsWhole() const {
    std::lock_guard lock(S_->Lock);
    return S_->ErrorIsWhole;
}
