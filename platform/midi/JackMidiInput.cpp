// SPDX-License-Identifier: GPL-3.0-or-later
#include "JackMidiInput.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace {

// One message in the ring: its time on JACK's clock and its size, then its bytes.
struct TRecord {
    std::uint64_t JackUs;
    std::uint32_t Size;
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

class TJackMidiInput : public IMidiPort {
public:
    TJackMidiInput(IMidiBackend::RawSink sink, std::string device)
        : Sink_(std::move(sink)), Device_(std::move(device)) {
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
        if (!self->Ready_.load(std::memory_order_acquire))
            return 0;
        void *buffer = jack_port_get_buffer(self->Port_, frames);
        const std::uint32_t count = jack_midi_get_event_count(buffer);
        if (count == 0)
            return 0;
        jack_nframes_t cycleFrame = 0;
        jack_time_t cycleUs = 0, nextUs = 0;
        float periodUs = 0;
        if (jack_get_cycle_times(self->Client_, &cycleFrame, &cycleUs, &nextUs, &periodUs) != 0 ||
            nextUs <= cycleUs) {
            cycleUs = jack_frames_to_time(self->Client_, jack_last_frame_time(self->Client_));
            nextUs = cycleUs + static_cast<jack_time_t>(1e6 * frames / jack_get_sample_rate(self->Client_));
        }
        bool wrote = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) != 0 || e.size == 0)
                continue;
            const TRecord r{cycleUs + (nextUs - cycleUs) * e.time / frames, static_cast<std::uint32_t>(e.size)};
            if (jack_ringbuffer_write_space(self->Ring_) < sizeof r + e.size) {
                ++self->Lost_; // the reader fell behind, or a message larger than the ring
                continue;
            }
            jack_ringbuffer_write(self->Ring_, reinterpret_cast<const char *>(&r), sizeof r);
            jack_ringbuffer_write(self->Ring_, reinterpret_cast<const char *>(e.buffer), e.size);
            wrote = true;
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
                Sink_(bytes.data(), r.Size, static_cast<std::int64_t>(r.JackUs) * 1000 + OffsetNs_);
            }
        }
    }

    IMidiBackend::RawSink Sink_;
    std::string Device_; // "" for an own port
    jack_client_t *Client_ = nullptr;
    jack_port_t *Port_ = nullptr;
    jack_ringbuffer_t *Ring_ = nullptr;
    sem_t Wake_;
    std::thread Thread_;
    std::atomic<bool> Quit_{false}, Gone_{false}, Ready_{false};
    std::atomic<std::size_t> Lost_{0};
    std::int64_t OffsetNs_ = 0, LastSample_ = 0; // the reader thread's, set before it starts
};

} // namespace

std::unique_ptr<IMidiPort> OpenJackMidiInput(const std::string &clientName, const std::string &portName,
                                             const std::string &device, IMidiBackend::RawSink sink) {
    auto port = std::make_unique<TJackMidiInput>(std::move(sink), device);
    if (!port->Open(clientName, portName))
        return nullptr;
    return port;
}
