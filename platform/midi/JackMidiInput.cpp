// SPDX-License-Identifier: GPL-3.0-or-later
#include "JackMidiInput.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace {

// One entry of the ring: where a message lies in JACK's frames, the cycle it came in and that
// cycle's time as JACK estimates it, then its bytes. An entry of no bytes tells of a loss.
struct TRecord {
    std::uint64_t Frame;      // the message's frame (the cycle's first frame plus its offset)
    std::uint64_t CycleFrame; // the cycle's first frame, counted on past the counter's wrap
    std::uint64_t CycleUs;    // JACK's time of the cycle's start
    std::uint32_t Rate, Period;
    std::uint32_t Size;         // bytes following
    std::uint32_t MissedFrames; // no bytes: frames of cycles the callback did not run in
    std::uint32_t Dropped;      // no bytes: messages the ring had no room for
};

// The name with the characters that mean something in a (POSIX extended) regular expression escaped.
std::string RegexEscaped(const std::string &name) {
    std::string escaped;
    for (const char c : name) {
        if (std::strchr("\\^$.|?*+()[]{}", c))
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Room for a second of a busy port and for sysex far beyond any port buffer.
constexpr std::size_t kRingBytes = std::size_t{2} << 20;

std::atomic<int> StallMs{0};

class TJackMidiInput : public IMidiPort {
public:
    TJackMidiInput(IMidiBackend::RawSink sink, IMidiBackend::GapSink gaps, std::string device)
        : Sink_(std::move(sink)), Gaps_(std::move(gaps)), Device_(std::move(device)) {
        sem_init(&Wake_, 0, 0);
    }

    ~TJackMidiInput() override {
        if (Client_ && !Gone_) {
            jack_deactivate(Client_);
            jack_client_close(Client_);
        }
        // A client of a server that is gone cannot be closed without a crash; its threads ended
        // with the server, so it is left behind.
        Quit_ = true;
        sem_post(&Wake_);
        if (Thread_.joinable())
            Thread_.join();
        if (Ring_)
            jack_ringbuffer_free(Ring_);
        sem_destroy(&Wake_);
    }

    bool Open(const std::string &clientName, const std::string &portName) {
        jack_status_t status{};
        // The name asked for or none: a client renamed "Korvane nm-01" is not the one a user finds
        // and connects, and a clash means another input (of a second Korvane) has this name.
        Client_ = jack_client_open(
            clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
        if (!Client_)
            return false;
        // PipeWire lets clients share a name, exact or not: one whose name already has ports is taken.
        if (const char **taken =
                jack_get_ports(Client_, ("^" + RegexEscaped(clientName) + ":").c_str(), nullptr, 0)) {
            jack_free(taken);
            return false;
        }
        Ring_ = jack_ringbuffer_create(kRingBytes);
        if (!Ring_)
            return false;
        jack_ringbuffer_mlock(Ring_);
        jack_on_shutdown(Client_, &TJackMidiInput::ServerGone, this);
        jack_set_process_callback(Client_, &TJackMidiInput::Process, this);
        SampleClockOffset();
        Thread_ = std::thread([this] { Deliver(); });
        // Active before the port exists: a port that can be seen can be connected at once.
        if (jack_activate(Client_) != 0)
            return false;
        Port_ = jack_port_register(Client_, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!Port_)
            return false;
        Ready_.store(true, std::memory_order_release);
        if (!Device_.empty()) {
            const int connected = jack_connect(Client_, Device_.c_str(), jack_port_name(Port_));
            if (connected != 0 && connected != EEXIST)
                return false; // the device went, or the server refused: opened again later
            // PipeWire shows a new connection a moment (about a millisecond) after making it.
            for (int i = 0; i < 1000 && !Connected(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!Connected())
                return false;
        }
        return true;
    }

    void Start() override {
        if (!Device_.empty() && !Connected())
            throw EMidiInputError("The MIDI input device is not available");
    }
    void Stop() override {}
    // A device counts while it is connected: one that went away, or that a patchbay disconnected,
    // is opened (and connected) again by the input's check.
    bool Alive() override { return !Gone_ && (Device_.empty() || Connected()); }
    std::size_t Lost() const override { return Lost_.load(); }

private:
    bool Connected() const { return !Gone_ && jack_port_connected_to(Port_, Device_.c_str()) != 0; }

    static void ServerGone(void *self) { static_cast<TJackMidiInput *>(self)->Gone_ = true; }

    // The real-time thread of JACK: no lock, no allocation, no system call but the wake-up.
    static int Process(jack_nframes_t frames, void *arg) {
        auto *self = static_cast<TJackMidiInput *>(arg);
        if (const int stall = StallMs.exchange(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        // Every cycle, with messages or not, before anything else: a cycle that starts later than
        // the last one ended is one JACK ran without this callback, and its messages are gone.
        const jack_nframes_t first = jack_last_frame_time(self->Client_);
        bool jumped = false;
        if (!self->Counting_) {
            self->Counting_ = true; // the first cycle is the baseline
            self->CycleFrame_ = first;
        } else {
            // Unsigned differences: the counter's wrap after a day at 48 kHz is harmless.
            const std::uint32_t jump = first - (self->LastFirst_ + self->LastFrames_);
            self->CycleFrame_ += self->LastFrames_;
            if (jump != 0 && jump < 0x80000000u) {
                self->CycleFrame_ += jump;
                self->MissedFrames_ += jump;
                jumped = true;
            }
        }
        self->LastFirst_ = first;
        self->LastFrames_ = frames;

        TRecord r{};
        r.CycleFrame = self->CycleFrame_;
        r.Rate = jack_get_sample_rate(self->Client_);
        r.Period = frames;
        jack_nframes_t cycleFrame = 0;
        jack_time_t cycleUs = 0, nextUs = 0;
        float periodUs = 0;
        if (jack_get_cycle_times(self->Client_, &cycleFrame, &cycleUs, &nextUs, &periodUs) != 0)
            cycleUs = jack_frames_to_time(self->Client_, first);
        r.CycleUs = cycleUs;
        bool wrote = false;
        // A loss is told before the messages that follow it, as soon as the ring has room.
        if (self->MissedFrames_ || self->Dropped_) {
            r.Frame = r.CycleFrame;
            r.MissedFrames = self->MissedFrames_;
            r.Dropped = self->Dropped_;
            if (jack_ringbuffer_write_space(self->Ring_) >= sizeof r) {
                jack_ringbuffer_write(self->Ring_, reinterpret_cast<const char *>(&r), sizeof r);
                self->MissedFrames_ = self->Dropped_ = 0;
                wrote = true;
            }
            r.MissedFrames = r.Dropped = 0;
        }
        if (self->Ready_.load(std::memory_order_acquire)) {
            void *buffer = jack_port_get_buffer(self->Port_, frames);
            const std::uint32_t count = jack_midi_get_event_count(buffer);
            // Right after missed cycles JACK may run the callback once more at once, before the
            // sender's next cycle, so it reads the sender's buffer a second time: the same events
            // at the same frames are not taken twice then.
            const std::uint64_t digest = jumped || self->AfterJump_ ? Digest(buffer, count) : 0;
            const bool again = self->AfterJump_ && count > 0 && count == self->LastCount_ && digest == self->LastDigest_;
            self->AfterJump_ = jumped;
            self->LastCount_ = count;
            self->LastDigest_ = digest;
            for (std::uint32_t i = 0; i < (again ? 0 : count); ++i) {
                jack_midi_event_t e;
                if (jack_midi_event_get(&e, buffer, i) != 0 || e.size == 0)
                    continue;
                r.Frame = r.CycleFrame + e.time;
                r.Size = static_cast<std::uint32_t>(e.size);
                // The loss is told first, so the ring must hold both.
                if (self->Dropped_ || self->MissedFrames_ ||
                    jack_ringbuffer_write_space(self->Ring_) < sizeof r + e.size) {
                    ++self->Lost_; // the reader fell behind, or a message larger than the ring
                    ++self->Dropped_;
                    continue;
                }
                jack_ringbuffer_write(self->Ring_, reinterpret_cast<const char *>(&r), sizeof r);
                jack_ringbuffer_write(self->Ring_, reinterpret_cast<const char *>(e.buffer), e.size);
                wrote = true;
            }
        }
        if (wrote)
            sem_post(&self->Wake_);
        return 0;
    }

    // FNV-1a over the frames and bytes of a cycle's events.
    static std::uint64_t Digest(void *buffer, std::uint32_t count) {
        std::uint64_t h = 1469598103934665603ull;
        const auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) != 0)
                continue;
            for (int k = 0; k < 4; ++k)
                mix(static_cast<std::uint8_t>(e.time >> (8 * k)));
            for (std::size_t k = 0; k < e.size; ++k)
                mix(e.buffer[k]);
            mix(0xFF);
        }
        return h;
    }

    // JACK's clock (microseconds) against the steady clock, from the closest of a few readings.
    void SampleClockOffset() {
        std::int64_t best = 0, offset = 0;
        for (int i = 0; i < 5; ++i) {
            const std::int64_t before = SteadyNowNs();
            const auto jackUs = static_cast<std::int64_t>(jack_get_time());
            const std::int64_t after = SteadyNowNs();
            if (i == 0 || after - before < best) {
                best = after - before;
                offset = before + (after - before) / 2 - jackUs * 1000;
            }
        }
        OffsetNs_ = offset;
        LastSample_ = SteadyNowNs();
    }

    void Deliver() {
        std::vector<std::uint8_t> bytes(4096);
        for (;;) {
            while (sem_wait(&Wake_) != 0 && errno == EINTR) {
            }
            if (Quit_)
                return;
            if (SteadyNowNs() - LastSample_ > 1'000'000'000)
                SampleClockOffset(); // the clocks may drift apart slowly
            for (;;) {
                TRecord r;
                if (jack_ringbuffer_read_space(Ring_) < sizeof r)
                    break;
                jack_ringbuffer_peek(Ring_, reinterpret_cast<char *>(&r), sizeof r);
                if (jack_ringbuffer_read_space(Ring_) < sizeof r + r.Size)
                    break; // the rest comes with the next wake-up
                jack_ringbuffer_read_advance(Ring_, sizeof r);
                if (bytes.size() < r.Size)
                    bytes.resize(r.Size);
                jack_ringbuffer_read(Ring_, reinterpret_cast<char *>(bytes.data()), r.Size);
                const std::int64_t cycleNs = static_cast<std::int64_t>(r.CycleUs) * 1000 + OffsetNs_;
                if (r.Size == 0) {
                    TellLoss(r, cycleNs);
                    continue;
                }
                Sink_(bytes.data(), r.Size, Clock_.Stamp(r.Frame, r.CycleFrame, cycleNs, r.Rate, r.Period));
            }
        }
    }

    void TellLoss(const TRecord &r, std::int64_t cycleNs) {
        if (!Gaps_)
            return;
        if (r.MissedFrames) {
            // The missed cycles end where this one begins.
            const std::int64_t at =
                Clock_.Stamp(r.CycleFrame - r.MissedFrames, r.CycleFrame, cycleNs, r.Rate, r.Period);
            const std::uint32_t period = std::max<std::uint32_t>(r.Period, 1);
            TPortGap gap{TPortGap::MissedCycles};
            gap.Count = std::max<std::uint32_t>((r.MissedFrames + period / 2) / period, 1);
            gap.SpanNs = Clock_.FramesToNs(r.MissedFrames, r.Rate);
            Gaps_(gap, at);
        }
        if (r.Dropped) {
            TPortGap gap{TPortGap::Dropped};
            gap.Count = r.Dropped;
            Gaps_(gap, Clock_.Stamp(r.CycleFrame, r.CycleFrame, cycleNs, r.Rate, r.Period));
        }
    }

    IMidiBackend::RawSink Sink_;
    IMidiBackend::GapSink Gaps_;
    std::string Device_; // "" for an own port
    jack_client_t *Client_ = nullptr;
    jack_port_t *Port_ = nullptr;
    jack_ringbuffer_t *Ring_ = nullptr;
    sem_t Wake_;
    std::thread Thread_;
    std::atomic<bool> Quit_{false}, Gone_{false}, Ready_{false};
    std::atomic<std::size_t> Lost_{0};
    std::int64_t OffsetNs_ = 0, LastSample_ = 0; // the reader thread's, set before it starts
    TFrameClock Clock_;                          // the reader thread's
    // The process callback's own.
    bool Counting_ = false;
    jack_nframes_t LastFirst_ = 0, LastFrames_ = 0;
    std::uint64_t CycleFrame_ = 0;
    std::uint32_t MissedFrames_ = 0, Dropped_ = 0; // not yet told
    bool AfterJump_ = false; // the last cycle came after missed ones
    std::uint32_t LastCount_ = 0;
    std::uint64_t LastDigest_ = 0; // of the last cycle's events
};

} // namespace

std::unique_ptr<IMidiPort> OpenJackMidiInput(const std::string &clientName, const std::string &portName,
                                             const std::string &device, IMidiBackend::RawSink sink,
                                             IMidiBackend::GapSink gaps) {
    auto port = std::make_unique<TJackMidiInput>(std::move(sink), std::move(gaps), device);
    if (!port->Open(clientName, portName))
        return nullptr;
    return port;
}

void StallNextJackCycleForTest(int milliseconds) { StallMs = milliseconds; }

std::int64_t TFrameClock::FramesToNs(std::uint64_t frames, std::uint32_t rate) const {
    if (rate == 0)
        return 0;
    return static_cast<std::int64_t>(static_cast<unsigned __int128>(frames) * 1'000'000'000u / rate);
}

std::int64_t TFrameClock::Stamp(std::uint64_t frame, std::uint64_t cycleFrame, std::int64_t cycleNs,
                                std::uint32_t rate, std::uint32_t period) {
    if (!Anchored_ || rate != Rate_ || period != Period_) {
        // Anchored anew on JACK's time of this cycle, but never behind where the old anchor
        // would put it.
        std::int64_t at = cycleNs;
        if (Anchored_ && cycleFrame >= AnchorFrame_)
            at = std::max(at, AnchorNs_ + FramesToNs(cycleFrame - AnchorFrame_, Rate_));
        Anchored_ = true;
        AnchorFrame_ = cycleFrame;
        AnchorNs_ = at;
        Rate_ = rate;
        Period_ = period;
        LastError_ = 0;
    } else if (cycleFrame > AnchorFrame_) {
        // JACK's estimate of a cycle's start jumps after a late cycle; followed by at most 0.1 % of
        // the time elapsed, the anchor moves on smoothly and always forward.
        // A single estimate out of line (the late cycle, the one moved back after it) changes
        // nothing: only an error that two estimates in a row agree on, by the smaller of the two.
        const std::int64_t elapsed = FramesToNs(cycleFrame - AnchorFrame_, Rate_);
        const std::int64_t predicted = AnchorNs_ + elapsed;
        const std::int64_t error = cycleNs - predicted;
        std::int64_t agreed = 0;
        if ((error > 0 && LastError_ > 0) || (error < 0 && LastError_ < 0))
            agreed = std::abs(error) < std::abs(LastError_) ? error : LastError_;
        LastError_ = error;
        const std::int64_t most = elapsed / 1000;
        if (agreed > FramesToNs(Period_, Rate_))
            // JACK's time ran on by more than a period without its frames (a driver that fell
            // behind and counts anew): followed at once, forward, so times stay within a period.
            AnchorNs_ = predicted + agreed;
        else
            AnchorNs_ = predicted + std::clamp(agreed, -most, most);
        AnchorFrame_ = cycleFrame;
    }
    std::int64_t ns = AnchorNs_;
    if (frame >= AnchorFrame_)
        ns += FramesToNs(frame - AnchorFrame_, Rate_);
    else
        ns -= FramesToNs(AnchorFrame_ - frame, Rate_);
    LastNs_ = std::max(LastNs_, ns); // never back, whatever JACK's estimates did
    return LastNs_;
}
