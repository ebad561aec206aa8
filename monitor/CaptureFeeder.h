// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a capture in the window: the file is read on a thread of its own into a few blocks of
// events, which the window takes a whole block at a time as fast as it can show them. Memory stays
// bounded whatever the file's size, the window's thread never waits on the disk, and it pays for
// one lock per block, not per event.

#include "CaptureReader.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The file is read by ReadCaptureFile (CaptureReader.h), the same reader the tools use.
class TCaptureFeeder {
public:
    // Events per block at most, and blocks read ahead. The first blocks are small, so that the
    // first rows show at once.
    static constexpr std::size_t BlockCapacity = 4096, FirstBlockCapacity = 64, BlocksAhead = 4;

    TCaptureFeeder(std::string path, int defaultSource);
    // Cancels. A reading thread that does not end at once (stuck in the system: a pipe put in the
    // file's place, a hung mount) is left to end on its own; the window never waits for it.
    ~TCaptureFeeder();
    TCaptureFeeder(const TCaptureFeeder &) = delete;
    TCaptureFeeder &operator=(const TCaptureFeeder &) = delete;

    // Replaces block with the next block read (its events in file order), or with nothing when
    // none is ready by the deadline; the reading thread reuses what block held. False once the
    // file is read to its end (or to its damage) and every block was taken.
    bool Take(std::vector<TCaptureEvent> &block,
              std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::min());
    // Stops reading; blocks already read may still be taken.
    void Cancel();
    double Progress() const;
    // The reason reading stopped early ("" when it did not, or when it was cancelled).
    std::string Error() const;
    // The reason is a whole sentence that names the file (another kind of file), not a reason to
    // put after it.
    bool ErrorIsWhole() const;

private:
    struct TState; // shared with the reading thread, which may outlive the feeder
    static void Run(const std::shared_ptr<TState> &s, const std::string &path, int defaultSource);

    std::shared_ptr<TState> S_;
    std::thread Thread_;
};
