// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a capture in the window: the file is read on a thread of its own into a small queue,
// from which the window takes events as fast as it can show them. Memory stays bounded whatever
// the file's size, and the window's thread never waits on the disk.

#include "CaptureReader.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

// The file is read by ReadCaptureFile (CaptureReader.h), the same reader the tools use.
class TCaptureFeeder {
public:
    static constexpr std::size_t QueueCapacity = 8192;

    TCaptureFeeder(std::string path, int defaultSource);
    // Cancels. A reading thread that does not end at once (stuck in the system: a pipe put in the
    // file's place, a hung mount) is left to end on its own; the window never waits for it.
    ~TCaptureFeeder();
    TCaptureFeeder(const TCaptureFeeder &) = delete;
    TCaptureFeeder &operator=(const TCaptureFeeder &) = delete;

    // Moves up to max queued events into out (in file order). False once the file is read to its
    // end (or to its damage) and every event was taken.
    bool Take(std::vector<TCaptureEvent> &out, std::size_t max);
    // Stops reading; events already queued may still be taken.
    void Cancel();
    double Progress() const;
    // The reason reading stopped early ("" when it did not, or when it was cancelled).
    std::string Error() const;

private:
    struct TState; // shared with the reading thread, which may outlive the feeder
    static void Run(const std::shared_ptr<TState> &s, const std::string &path, int defaultSource);

    std::shared_ptr<TState> S_;
    std::thread Thread_;
};
