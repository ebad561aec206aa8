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
#include <cstdlib>
#include <cstring>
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
    std::size_t Lost() const override { return Account_.Lost(); }

private:
    bool Connected() const { return !Gone_ && jack_port_connected_to(Port_, Device_.c_str()) != 0; }

    static void ServerGone(void *self) { static_cast<TJackMidiInput *>(self)->Gone_ = true; }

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

    // The real-time thread of JACK: no lock, no allocation, no system call but the wake-up.
    static int Process(jack_nframes_t frames, void *arg) {
        auto *self = static_cast<TJackMidiInput *>(arg);
        if (const int stall = StallMs.exchange(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        TCycleInfo cycle;
        cycle.FirstFrame = jack_last_frame_time(self->Client_);
        cycle.Frames = frames;
        cycle.Rate = jack_get_sample_rate(self->Client_);
        jack_nframes_t cycleFrame = 0;
        jack_time_t cycleUs = 0, nextUs = 0;
        float periodUs = 0;
        cycle.TimesKnown =
            jack_get_cycle_times(self->Client_, &cycleFrame, &cycleUs, &nextUs, &periodUs) == 0;
        if (cycle.TimesKnown) {
            cycle.CycleUs = cycleUs;
            cycle.NextUs = nextUs;
            cycle.PeriodUs = periodUs;
        } else {
            cycle.CycleUs = jack_frames_to_time(self->Client_, cycle.FirstFrame);
        }
        TRing ring(self->Ring_);
        bool wrote;
        if (self->Ready_.load(std::memory_order_acquire)) {
            const TPortEvents events(jack_port_get_buffer(self->Port_, frames));
            wrote = self->Account_.Take(cycle, &events, ring);
        } else {
            wrote = self->Account_.Take(cycle, nullptr, ring);
        }
        if (wrote)
            sem_post(&self->Wake_);
        return 0;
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
                TCycleRecord r;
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

    void TellLoss(const TCycleRecord &r, std::int64_t cycleNs) {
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
    std::int64_t OffsetNs_ = 0, LastSample_ = 0; // the reader thread's, set before it starts
    TFrameClock Clock_;                          // the reader thread's
    TCycleAccount Account_;                      // the process callback's own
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
