// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// korvane-play's timing report and its JACK output: a client of its own whose process callback
// writes each message at the frame of the cycle in which it is due.

#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How late events were delivered against their times; a histogram of 0.1 ms steps gives the
// percentiles. Add allocates nothing, so the real-time thread may call it.
struct TTiming {
    unsigned long long Events = 0, Late = 0; // late: more than 2 ms
    double SumMs = 0, MaxMs = 0;
    std::vector<unsigned long long> Steps =
        std::vector<unsigned long long>(1001); // the last: 100 ms and more
    void Add(double lateMs) {
        ++Events;
        SumMs += lateMs;
        MaxMs = std::max(MaxMs, lateMs);
        if (lateMs > 2.0)
            ++Late;
        ++Steps[std::min<std::size_t>(static_cast<std::size_t>(lateMs * 10.0), Steps.size() - 1)];
    }
    // The lateness that this share of the events does not exceed (to the next 0.1 ms).
    double Percentile(double share) const {
        unsigned long long seen = 0;
        for (std::size_t i = 0; i < Steps.size(); ++i)
            if ((seen += Steps[i]) >= share * static_cast<double>(Events))
                return std::min(static_cast<double>(i + 1) / 10.0, MaxMs);
        return MaxMs;
    }
};

// One JACK client with an output port per name. The player queues each message ahead of its time
// (Queue), which turns the time into the frame where it is due; the process callback, which takes
// no lock and allocates nothing, writes it at that frame in the cycle that holds it, or at the
// first frame of the next cycle when it came late. Messages larger than the port buffer can ever
// hold are counted (TooLarge), never dropped silently. A server that goes away ends every wait.
class TJackMidiOutput {
public:
    // Throws std::runtime_error when JACK refuses. wake, when given, is posted when the server
    // goes away, so that a wait on it ends.
    TJackMidiOutput(const std::string &clientName, const std::vector<std::string> &portNames,
                    sem_t *wake = nullptr);
    ~TJackMidiOutput();
    TJackMidiOutput(const TJackMidiOutput &) = delete;
    TJackMidiOutput &operator=(const TJackMidiOutput &) = delete;

    // Full names of the ports ("client:port"), in the order of the port names.
    std::vector<std::string> PortNames() const;
    // How many of the ports have a connection.
    std::size_t Connected() const;
    // How long ahead of its time a message should be queued: two periods and a millisecond.
    std::int64_t LeadNs() const;
    // Queues one message for port, due at dueNs on the steady clock; waits while the ring is full.
    // False when stop became non-zero meanwhile, the server went away, or the message can never
    // fit into the ring.
    bool Queue(std::size_t port, std::int64_t dueNs, const std::uint8_t *bytes, std::size_t n,
               const std::atomic<int> &stop);
    // Waits until every queued message is written into a cycle, and the last cycles have passed.
    void Drain(const std::atomic<int> &stop);
    // The server went away (stopped, or it threw this client out): nothing is written any more,
    // and no JACK call is made but closing. GoneReason: JACK's words for it.
    bool Gone() const { return Gone_.load(); }
    std::string GoneReason() const { return Gone() ? std::string(GoneReason_) : std::string(); }
    // Delivery as written, valid after Drain.
    const TTiming &Timing() const { return Timing_; }
    unsigned long long TooLarge() const { return TooLarge_.load(); }
    std::size_t LargestFit() const { return LargestFit_.load(); }

private:
    static int Process(jack_nframes_t frames, void *self);
    static void OnShutdown(jack_status_t code, const char *reason, void *self);
    std::int64_t ToJackUs(std::int64_t steadyNs) const { return (steadyNs - OffsetNs_) / 1000; }
    // Waits for the next cycle that writes something (or for a while): false when it should stop.
    bool AwaitCycle(const std::atomic<int> &stop);

    jack_client_t *Client_ = nullptr;
    std::vector<jack_port_t *> Ports_;
    std::vector<void *> Buffers_;          // the callback's, sized once
    std::vector<jack_nframes_t> LastAt_;   // the callback's: last frame written per port this cycle
    std::vector<bool> Written_;            // the callback's: something written per port this cycle
    jack_ringbuffer_t *Ring_ = nullptr;
    std::int64_t OffsetNs_ = 0; // steady clock minus JACK's clock
    std::atomic<bool> Ready_{false}; // the ports and the callback's vectors are set up
    std::atomic<bool> Gone_{false};
    char GoneReason_[256] = {};
    sem_t Took_;            // posted by a cycle that took messages from the ring, and when gone
    sem_t *Wake_ = nullptr; // the owner's, posted when gone
    std::atomic<unsigned long long> Queued_{0}, Done_{0}, TooLarge_{0};
    std::atomic<std::size_t> LargestFit_{0};
    TTiming Timing_; // the callback's until Drain
};
