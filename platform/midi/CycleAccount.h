// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The accounting of the JACK process callback, one call per cycle: it follows the frame counter
// from cycle to cycle, copies the cycle's messages into the port's ring, and tells each loss there
// before the messages that follow it. It takes no lock and allocates nothing, so the real-time
// thread can call it; it knows nothing of JACK, so tests drive it with made-up cycles.
//
// A cycle that starts later than the last one ended is a jump of the frame counter. Who missed
// those cycles decides what the jump is:
// - the callback itself (the last one ran for longer than a period, or this one began before the
//   cycle it reads, or JACK ran it again for the cycle after the jump because a wake-up was left
//   over from the cycles it missed): the graph ran them without it, and their messages are lost;
// - nobody downstream of a stalled sender or of a stalled server ran them: the callback ran for the
//   cycle after the jump on time and once, and nothing was there to miss.
// The re-run tells only at the next cycle, so such a jump goes into the ring as pending and its
// verdict follows at the next cycle, before anything else. But a re-run is no sure sign: jackd
// also runs the callback again when a sender ran twice for one cycle, and neither jackd nor
// PipeWire always does when the callback was late. Where the re-run is not taken as a sign
// (SetRerunTells), and without JACK's cycle times, a jump the callback did not plainly cause may
// have lost messages.
//
// The same cycle's first frame seen again is JACK running the callback once more for one cycle:
// what it took then is not taken again, what the buffer holds beyond it is.

#include <atomic>
#include <cstddef>
#include <cstdint>

// What a jump of the frame counter was.
enum class TJump : std::uint8_t {
    None,
    Missed,  // the callback missed cycles the graph ran: a loss
    Skipped, // the whole graph or the server skipped them: no loss
    MayHave, // cannot be told apart
    Pending, // told by the verdict at the next cycle
};

// One entry of the ring; a message's bytes follow it.
struct TCycleRecord {
    enum TKind : std::uint8_t { Message, Loss, Verdict } Kind;
    TJump Jump;           // a loss: what its missed frames were; a verdict: Missed or Skipped
    bool TimesKnown;      // JACK told the cycle's times
    std::uint32_t First;  // the cycle's first frame: JACK's counter, which wraps
    std::uint32_t Offset; // a message: frames into the cycle
    std::uint32_t Rate, Period;
    std::uint64_t CycleUs;      // JACK's estimate of the cycle's start (its clock)
    std::uint64_t EntryUs;      // when the callback began (the same clock)
    std::uint32_t Size;         // a message: bytes following
    std::uint32_t MissedFrames; // a loss: frames before First that the callback did not see
    std::uint32_t Dropped;      // a loss: messages the ring had no room for
};

// What JACK tells of one cycle when the callback runs.
struct TCycleInfo {
    std::uint32_t FirstFrame = 0; // jack_last_frame_time: the counter wraps after 2^32 frames
    std::uint32_t Frames = 0;     // the period
    std::uint32_t Rate = 0;
    // jack_get_cycle_times: the cycle's start and the next one's, as JACK estimates them (µs of
    // JACK's clock); when it does not answer, CycleUs is the first frame's time and TimesKnown false.
    bool TimesKnown = false;
    std::uint64_t CycleUs = 0, NextUs = 0;
    std::uint64_t EntryUs = 0; // JACK's clock when the callback began
};

// The messages of one cycle where the port's buffer holds them, without a copy.
class ICycleEvents {
public:
    struct TEvent {
        std::uint32_t Offset = 0; // frames into the cycle
        const std::uint8_t *Bytes = nullptr;
        std::size_t Size = 0;
    };
    virtual std::uint32_t Count() const = 0;
    // False for an event the buffer cannot give.
    virtual bool Get(std::uint32_t index, TEvent &event) const = 0;

protected:
    ~ICycleEvents() = default;
};

// The ring the account writes to, emptied by another thread.
class ICycleRing {
public:
    virtual std::size_t WriteSpace() const = 0;
    virtual void Write(const void *data, std::size_t size) = 0;

protected:
    ~ICycleRing() = default;
};

class TCycleAccount {
public:
    // A cycle in which the port is read. True when something was written to the ring.
    bool Take(const TCycleInfo &cycle, const ICycleEvents &events, ICycleRing &ring);
    // A cycle in which nothing is taken (the port is not there yet, or stopped): losses and a
    // verdict still owed are told, and the next Take begins counting afresh.
    bool Idle(const TCycleInfo &cycle, ICycleRing &ring);
    // When the callback ended (JACK's clock), after Take or Idle.
    void EndCycle(std::uint64_t nowUs) { LastEndUs_ = nowUs; }
    // Whether a callback run again for the cycle after a jump tells that the callback missed it
    // (and one run once, that the graph skipped it); otherwise a jump the callback did not plainly
    // cause may have lost messages. Before the first cycle.
    void SetRerunTells(bool tells) { RerunTells_ = tells; }
    // Messages the ring had no room for since the start; any thread.
    std::size_t Lost() const { return Lost_.load(); }

private:
    // Follows the counter to this cycle; false for the same cycle again.
    bool Follow(const TCycleInfo &cycle);
    // Writes what is owed (a verdict, then a loss); true when nothing is left owing.
    bool TellOwed(const TCycleInfo &cycle, ICycleRing &ring, bool &wrote);
    TCycleRecord RecordOf(const TCycleInfo &cycle) const;
    // FNV-1a over the frames and bytes of the first `count` events.
    static std::uint64_t Digest(const ICycleEvents &events, std::uint32_t count);

    std::atomic<std::size_t> Lost_{0};
    bool Counting_ = false;
    std::uint32_t LastFirst_ = 0, LastFrames_ = 0;
    bool RerunTells_ = true;
    std::uint64_t LastEntryUs_ = 0, LastEndUs_ = 0;
    std::uint32_t MissedFrames_ = 0, Dropped_ = 0; // not yet told
    TJump Jump_ = TJump::None;                     // what MissedFrames_ were
    bool VerdictDecides_ = false;                  // a pending jump told: the next cycle decides its verdict
    bool VerdictDue_ = false;                      // the verdict decided, not yet told
    bool VerdictMissed_ = false;
    std::uint32_t TakenCount_ = 0; // events of this cycle taken so far, and their digest
    std::uint64_t TakenDigest_ = 0;
};
