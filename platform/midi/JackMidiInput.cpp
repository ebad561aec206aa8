// SPDX-License-Identifier: GPL-3.0-or-later
#include "JackMidiInput.h"

#include "CycleAccount.h"
#include "FrameClock.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace {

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

// The one time base of a server, shared by every input on it (each its own client and reader
// thread): one mapping of frames to times, and one reading of JACK's clock against the steady
// clock. It lives while an input on the server does.
class TJackTimeBase {
public:
    static std::shared_ptr<TJackTimeBase> OfServer() {
        // This process reaches one server by these names (jackd, and PipeWire's libjack).
        const char *jack = std::getenv("JACK_DEFAULT_SERVER");
        const char *pipewire = std::getenv("PIPEWIRE_REMOTE");
        const std::string key = std::string(jack ? jack : "default") + '\n' + (pipewire ? pipewire : "");
        static std::mutex lock;
        static std::map<std::string, std::weak_ptr<TJackTimeBase>> bases;
        std::lock_guard guard(lock);
        std::shared_ptr<TJackTimeBase> base = bases[key].lock();
        if (!base) {
            base = std::make_shared<TJackTimeBase>();
            bases[key] = base;
        }
        return base;
    }

    std::int64_t Stamp(std::uint32_t frame, const TCycleRecord &r) {
        std::lock_guard guard(Lock_);
        const std::int64_t now = SteadyNowNs();
        if (SampledNs_ == 0 || now - SampledNs_ > 1'000'000'000)
            SampleOffset(); // the clocks may drift apart slowly
        TCycleEstimate cycle;
        cycle.First = r.First;
        cycle.Rate = r.Rate;
        cycle.Period = r.Period;
        cycle.Known = r.TimesKnown;
        cycle.StartNs = static_cast<std::int64_t>(r.CycleUs) * 1000 + OffsetNs_;
        cycle.EntryNs = static_cast<std::int64_t>(r.EntryUs) * 1000 + OffsetNs_;
        return Clock_.Stamp(frame, cycle);
    }

private:
    // JACK's clock (microseconds) against the steady clock, from the closest of a few readings.
    void SampleOffset() {
        std::int64_t best = 0;
        for (int i = 0; i < 5; ++i) {
            const std::int64_t before = SteadyNowNs();
            const auto jackUs = static_cast<std::int64_t>(jack_get_time());
            const std::int64_t after = SteadyNowNs();
            if (i == 0 || after - before < best) {
                best = after - before;
                OffsetNs_ = before + (after - before) / 2 - jackUs * 1000;
            }
        }
        SampledNs_ = SteadyNowNs();
    }

    std::mutex Lock_;
    TFrameClock Clock_;
    std::int64_t OffsetNs_ = 0, SampledNs_ = 0;
};

// What the process callback reaches. When the client cannot be closed (its server went away),
// this is left behind rather than freed, since libjack's thread may still run the callback.
struct TCallbackState {
    jack_client_t *Client = nullptr;
    jack_port_t *Port = nullptr;
    jack_ringbuffer_t *Ring = nullptr;
    sem_t Wake;
    TCycleAccount Account;
    std::atomic<bool> Gone{false}, Ready{false}, Taking{false};
    std::atomic<std::uint64_t> Cycles{0}; // callbacks ended

    TCallbackState() { sem_init(&Wake, 0, 0); }
    ~TCallbackState() {
        if (Ring)
            jack_ringbuffer_free(Ring);
        sem_destroy(&Wake);
    }
};

// The port's buffer as the cycle account reads it.
class TPortEvents final : public ICycleEvents {
public:
    explicit TPortEvents(void *buffer) : Buffer_(buffer), Count_(jack_midi_get_event_count(buffer)) {}
    std::uint32_t Count() const override { return Count_; }
    bool Get(std::uint32_t index, TEvent &event) const override {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, Buffer_, index) != 0)
            return false;
        event.Offset = e.time;
        event.Bytes = e.buffer;
        event.Size = e.size;
        return true;
    }

private:
    void *Buffer_;
    std::uint32_t Count_;
};

// JACK's ring, written by the callback only.
class TRing final : public ICycleRing {
public:
    explicit TRing(jack_ringbuffer_t *ring) : Ring_(ring) {}
    std::size_t WriteSpace() const override { return jack_ringbuffer_write_space(Ring_); }
    void Write(const void *data, std::size_t size) override {
        jack_ringbuffer_write(Ring_, static_cast<const char *>(data), size);
    }

private:
    jack_ringbuffer_t *Ring_;
};

class TJackMidiInput : public IMidiPort {
public:
    TJackMidiInput(IMidiBackend::RawSink sink, IMidiBackend::GapSink gaps, std::string device)
        : Sink_(std::move(sink)), Gaps_(std::move(gaps)), Device_(std::move(device)),
          State_(new TCallbackState), Base_(TJackTimeBase::OfServer()) {
        // Measured under jackd's asynchronous mode and under PipeWire alike: a callback run once
        // and on time after a jump lost a cycle's messages now and then, and one run again had
        // missed nothing; a jump it did not plainly cause may have lost messages.
        State_->Account.SetRerunTells(false);
    }

    ~TJackMidiInput() override {
        TCallbackState *s = State_;
        bool leave = false;
        if (s->Client && !s->Gone) {
            // Closed, the client's callback cannot run again.
            jack_deactivate(s->Client);
            jack_client_close(s->Client);
        } else if (s->Client) {
            // A client of a server that is gone cannot be closed without a crash; libjack's
            // thread may still reach the callback, so what it reaches stays.
            leave = true;
        }
        Quit_ = true;
        sem_post(&s->Wake);
        if (Thread_.joinable())
            Thread_.join();
        if (!leave)
            delete s;
    }

    bool Open(const std::string &clientName, const std::string &portName) {
        TCallbackState *s = State_;
        jack_status_t status{};
        // The name asked for or none: a client renamed "Korvane nm-01" is not the one a user finds
        // and connects, and a clash means another input (of a second Korvane) has this name.
        s->Client = jack_client_open(
            clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
        if (!s->Client)
            return false;
        // PipeWire lets clients share a name, exact or not: one whose name already has ports is taken.
        if (const char **taken =
                jack_get_ports(s->Client, ("^" + RegexEscaped(clientName) + ":").c_str(), nullptr, 0)) {
            jack_free(taken);
            return false;
        }
        s->Ring = jack_ringbuffer_create(kRingBytes);
        if (!s->Ring)
            return false;
        jack_ringbuffer_mlock(s->Ring);
        jack_on_shutdown(s->Client, &TJackMidiInput::ServerGone, s);
        jack_set_process_callback(s->Client, &TJackMidiInput::Process, s);
        Thread_ = std::thread([this] { Deliver(); });
        // Active before the port exists: a port that can be seen can be connected at once.
        if (jack_activate(s->Client) != 0)
            return false;
        s->Port = jack_port_register(s->Client, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!s->Port)
            return false;
        s->Ready.store(true, std::memory_order_release);
        if (!Device_.empty()) {
            const int connected = jack_connect(s->Client, Device_.c_str(), jack_port_name(s->Port));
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
        State_->Taking.store(true);
    }

    void Stop() override {
        TCallbackState *s = State_;
        if (!s->Taking.exchange(false))
            return;
        // The cycle under way may still be taking; the one after it tells what was owed (a
        // verdict, a loss). A server that is gone or stalled runs no cycles: then the wait ends.
        const std::uint64_t seen = s->Cycles.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!s->Gone && s->Cycles.load() < seen + 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Then the reader hands on all the ring holds.
        std::unique_lock lock(FlushLock_);
        const std::uint64_t wanted = ++FlushWanted_;
        sem_post(&s->Wake);
        FlushDone_.wait_for(lock, std::chrono::seconds(2), [&] { return Flushed_ >= wanted; });
    }

    bool KeepsWiring() const override { return Device_.empty(); }
    // A device counts while it is connected: one that went away, or that a patchbay disconnected,
    // is opened (and connected) again by the input's check.
    bool Alive() override { return !State_->Gone && (Device_.empty() || Connected()); }
    std::size_t Lost() const override { return State_->Account.Lost(); }

private:
    bool Connected() const {
        return !State_->Gone && jack_port_connected_to(State_->Port, Device_.c_str()) != 0;
    }

    static void ServerGone(void *state) { static_cast<TCallbackState *>(state)->Gone = true; }

    // The real-time thread of JACK: no lock, no allocation, no system call but the wake-up.
    static int Process(jack_nframes_t frames, void *arg) {
        auto *s = static_cast<TCallbackState *>(arg);
        TCycleInfo cycle;
        cycle.EntryUs = jack_get_time();
        if (const int stall = StallMs.exchange(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        cycle.FirstFrame = jack_last_frame_time(s->Client);
        cycle.Frames = frames;
        cycle.Rate = jack_get_sample_rate(s->Client);
        jack_nframes_t cycleFrame = 0;
        jack_time_t cycleUs = 0, nextUs = 0;
        float periodUs = 0;
        cycle.TimesKnown = jack_get_cycle_times(s->Client, &cycleFrame, &cycleUs, &nextUs, &periodUs) == 0 &&
                           cycleFrame == cycle.FirstFrame;
        if (cycle.TimesKnown) {
            cycle.CycleUs = cycleUs;
            cycle.NextUs = nextUs;
        } else {
            cycle.CycleUs = jack_frames_to_time(s->Client, cycle.FirstFrame);
        }
        TRing ring(s->Ring);
        bool wrote;
        if (s->Taking.load(std::memory_order_acquire) && s->Ready.load(std::memory_order_acquire)) {
            const TPortEvents events(jack_port_get_buffer(s->Port, frames));
            wrote = s->Account.Take(cycle, events, ring);
        } else {
            wrote = s->Account.Idle(cycle, ring);
        }
        s->Account.EndCycle(jack_get_time());
        s->Cycles.fetch_add(1, std::memory_order_release);
        if (wrote)
            sem_post(&s->Wake);
        return 0;
    }

    struct THeld {
        std::vector<std::uint8_t> Bytes;
        std::int64_t Ns;
    };

    void Deliver() {
        TCallbackState *s = State_;
        std::vector<std::uint8_t> bytes(4096);
        for (;;) {
            while (sem_wait(&s->Wake) != 0 && errno == EINTR) {
            }
            if (Quit_)
                return;
            for (;;) {
                TCycleRecord r;
                if (jack_ringbuffer_read_space(s->Ring) < sizeof r)
                    break;
                jack_ringbuffer_peek(s->Ring, reinterpret_cast<char *>(&r), sizeof r);
                if (jack_ringbuffer_read_space(s->Ring) < sizeof r + r.Size)
                    break; // the rest comes with the next wake-up
                jack_ringbuffer_read_advance(s->Ring, sizeof r);
                if (bytes.size() < r.Size)
                    bytes.resize(r.Size);
                jack_ringbuffer_read(s->Ring, reinterpret_cast<char *>(bytes.data()), r.Size);
                Take(r, bytes.data());
            }
            std::lock_guard lock(FlushLock_);
            if (Flushed_ < FlushWanted_) {
                // Stopped: a jump whose verdict never came (the server stalled or went) is told as
                // what it may be.
                if (Holding_)
                    Release(TJump::MayHave);
                Flushed_ = FlushWanted_;
                FlushDone_.notify_all();
            }
        }
    }

    void Take(const TCycleRecord &r, const std::uint8_t *bytes) {
        switch (r.Kind) {
        case TCycleRecord::Message: {
            const std::int64_t ns = Base_->Stamp(r.First + r.Offset, r);
            if (Holding_)
                Held_.push_back({{bytes, bytes + r.Size}, ns});
            else
                Sink_(bytes, r.Size, ns);
            break;
        }
        case TCycleRecord::Loss:
            if (Holding_)
                Release(TJump::MayHave); // a verdict lost: cannot be, but never hold on for ever
            if (r.Jump == TJump::Pending) {
                // Held with what follows until the verdict, at the next cycle.
                Holding_ = true;
                HeldLoss_ = r;
            } else {
                TellLoss(r, r.Jump);
            }
            break;
        case TCycleRecord::Verdict:
            if (Holding_)
                Release(r.Jump);
            break;
        }
    }

    void Release(TJump verdict) {
        Holding_ = false;
        TellLoss(HeldLoss_, verdict);
        for (const THeld &h : Held_)
            Sink_(h.Bytes.data(), h.Bytes.size(), h.Ns);
        Held_.clear();
    }

    void TellLoss(const TCycleRecord &r, TJump jump) {
        if (r.MissedFrames) {
            // The cycles end where this one begins.
            const std::int64_t at = Base_->Stamp(r.First - r.MissedFrames, r);
            const std::uint32_t period = std::max<std::uint32_t>(r.Period, 1);
            TPortGap gap{jump == TJump::Missed    ? TPortGap::MissedCycles
                         : jump == TJump::Skipped ? TPortGap::Skipped
                                                  : TPortGap::MayHaveMissed};
            gap.Count = std::max<std::uint32_t>((r.MissedFrames + period / 2) / period, 1);
            gap.SpanNs = TFrameClock::FramesToNs(r.MissedFrames, r.Rate);
            if (Gaps_)
                Gaps_(gap, at);
        }
        if (r.Dropped && Gaps_) {
            TPortGap gap{TPortGap::Dropped};
            gap.Count = r.Dropped;
            Gaps_(gap, Base_->Stamp(r.First, r));
        }
    }

    IMidiBackend::RawSink Sink_;
    IMidiBackend::GapSink Gaps_;
    std::string Device_; // "" for an own port
    TCallbackState *State_;
    std::shared_ptr<TJackTimeBase> Base_;
    std::thread Thread_;
    std::atomic<bool> Quit_{false};
    // Stop's request that the reader hand on all the ring holds, and the reader's answer.
    std::mutex FlushLock_;
    std::condition_variable FlushDone_;
    std::uint64_t FlushWanted_ = 0, Flushed_ = 0;
    // The reader's: a jump waiting for its verdict, and the messages after it.
    bool Holding_ = false;
    TCycleRecord HeldLoss_{};
    std::vector<THeld> Held_;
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

void StallNextJackCycleForTest(int milliseconds) {
    StallMs = milliseconds;
}
