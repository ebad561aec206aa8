// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayOutput.h"

#include <jack/midiport.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace {

// One message in the ring: the frame where it is due, its port and size, then its bytes.
struct TRecord {
    jack_nframes_t DueFrame;
    std::uint32_t Port;
    std::uint32_t Size;
};

constexpr std::size_t kRingBytes = std::size_t{4} << 20;

std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Pause(long ns) {
    timespec ts{0, ns};
    nanosleep(&ts, nullptr);
}

} // namespace

TJackMidiOutput::TJackMidiOutput(const std::string &clientName, const std::vector<std::string> &portNames,
                                 sem_t *wake)
    : Wake_(wake) {
    jack_status_t status{};
    Client_ = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (!Client_)
        throw std::runtime_error("cannot open a JACK client (status " + std::to_string(status) + ")");
    Ring_ = jack_ringbuffer_create(kRingBytes);
    if (!Ring_) {
        jack_client_close(Client_);
        throw std::runtime_error("out of memory");
    }
    jack_ringbuffer_mlock(Ring_);
    sem_init(&Took_, 0, 0);
    // Active before its ports exist: a port that can be seen can be connected at once.
    jack_set_process_callback(Client_, &TJackMidiOutput::Process, this);
    jack_on_info_shutdown(Client_, &TJackMidiOutput::OnShutdown, this);
    if (jack_activate(Client_) != 0) {
        jack_client_close(Client_);
        jack_ringbuffer_free(Ring_);
        sem_destroy(&Took_);
        throw std::runtime_error("cannot activate the JACK client");
    }
    for (const std::string &name : portNames) {
        jack_port_t *p = jack_port_register(Client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!p) {
            jack_deactivate(Client_);
            jack_client_close(Client_);
            jack_ringbuffer_free(Ring_);
            sem_destroy(&Took_);
            throw std::runtime_error("cannot register the JACK port " + name);
        }
        Ports_.push_back(p);
    }
    Buffers_.assign(Ports_.size(), nullptr);
    LastAt_.assign(Ports_.size(), 0);
    Written_.assign(Ports_.size(), false);
    // JACK's clock against the steady clock, from the closest of a few readings.
    std::int64_t best = 0;
    for (int i = 0; i < 5; ++i) {
        const std::int64_t before = SteadyNs();
        const auto jackUs = static_cast<std::int64_t>(jack_get_time());
        const std::int64_t after = SteadyNs();
        if (i == 0 || after - before < best) {
            best = after - before;
            OffsetNs_ = before + (after - before) / 2 - jackUs * 1000;
        }
    }
    Ready_.store(true, std::memory_order_release);
}

TJackMidiOutput::~TJackMidiOutput() {
    if (!Gone())
        jack_deactivate(Client_);
    jack_client_close(Client_);
    jack_ringbuffer_free(Ring_);
    sem_destroy(&Took_);
}

// JACK's thread, as if in a signal handler: only flags, a copy and semaphore posts.
void TJackMidiOutput::OnShutdown(jack_status_t, const char *reason, void *arg) {
    auto *self = static_cast<TJackMidiOutput *>(arg);
    std::size_t i = 0;
    for (; reason && reason[i] && i + 1 < sizeof self->GoneReason_; ++i)
        self->GoneReason_[i] = reason[i];
    self->GoneReason_[i] = 0;
    self->Gone_.store(true);
    sem_post(&self->Took_);
    if (self->Wake_)
        sem_post(self->Wake_);
}

bool TJackMidiOutput::AwaitCycle(const std::atomic<int> &stop) {
    if (stop || Gone())
        return false;
    // A cycle that took nothing posts nothing; the time limit keeps an eye on stop regardless.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += 100'000'000;
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_nsec -= 1'000'000'000;
        ++until.tv_sec;
    }
    sem_clockwait(&Took_, CLOCK_MONOTONIC, &until); // a signal ends it too (EINTR)
    return !stop && !Gone();
}

std::vector<std::string> TJackMidiOutput::PortNames() const {
    std::vector<std::string> names;
    for (jack_port_t *p : Ports_)
        names.emplace_back(jack_port_name(p));
    return names;
}

std::size_t TJackMidiOutput::Connected() const {
    std::size_t n = 0;
    for (jack_port_t *p : Ports_)
        n += jack_port_connected(p) > 0;
    return n;
}

std::int64_t TJackMidiOutput::LeadNs() const {
    const double period = double(jack_get_buffer_size(Client_)) / std::max<jack_nframes_t>(jack_get_sample_rate(Client_), 1);
    return static_cast<std::int64_t>(2 * period * 1e9) + 1'000'000;
}

bool TJackMidiOutput::Queue(std::size_t port, std::int64_t dueNs, const std::uint8_t *bytes, std::size_t n,
                            const std::atomic<int> &stop) {
    if (Gone())
        return false;
    // The frame on JACK's frame clock, which the cycles tile without gaps or overlaps.
    const auto dueUs = static_cast<jack_time_t>(std::max<std::int64_t>(0, ToJackUs(dueNs)));
    const TRecord r{jack_time_to_frames(Client_, dueUs), static_cast<std::uint32_t>(port),
                    static_cast<std::uint32_t>(n)};
    if (sizeof r + n > kRingBytes - 1) {
        ++Queued_; // and done with at once: Drain waits for every message it counts
        ++TooLarge_;
        return false;
    }
    while (jack_ringbuffer_write_space(Ring_) < sizeof r + n)
        if (!AwaitCycle(stop))
            return false;
    // The header and the bytes become readable together: the callback never sees half a record.
    jack_ringbuffer_data_t v[2];
    jack_ringbuffer_get_write_vector(Ring_, v);
    const auto put = [&](const void *src, std::size_t len, std::size_t at) {
        const auto *s = static_cast<const char *>(src);
        for (int i = 0; i < 2 && len > 0; ++i) {
            if (at >= v[i].len) {
                at -= v[i].len;
                continue;
            }
            const std::size_t k = std::min(len, v[i].len - at);
            std::memcpy(v[i].buf + at, s, k);
            s += k;
            len -= k;
            at = 0;
        }
    };
    put(&r, sizeof r, 0);
    put(bytes, n, sizeof r);
    ++Queued_;
    jack_ringbuffer_write_advance(Ring_, sizeof r + n);
    return true;
}

void TJackMidiOutput::Drain(const std::atomic<int> &stop) {
    while (Done_.load(std::memory_order_acquire) + TooLarge_.load() < Queued_.load())
        if (!AwaitCycle(stop))
            return;
    if (Gone())
        return;
    // What the last cycles wrote reaches the ports it is connected to before the client closes.
    const double period = double(jack_get_buffer_size(Client_)) / std::max<jack_nframes_t>(jack_get_sample_rate(Client_), 1);
    Pause(static_cast<long>(std::min(0.5, 3 * period + 0.01) * 1e9));
}

int TJackMidiOutput::Process(jack_nframes_t frames, void *arg) {
    auto *self = static_cast<TJackMidiOutput *>(arg);
    if (!self->Ready_.load(std::memory_order_acquire))
        return 0;
    for (std::size_t p = 0; p < self->Ports_.size(); ++p) {
        self->Buffers_[p] = jack_port_get_buffer(self->Ports_[p], frames);
        jack_midi_clear_buffer(self->Buffers_[p]);
        self->LastAt_[p] = 0;
        self->Written_[p] = false;
    }
    const jack_nframes_t cycleFrame = jack_last_frame_time(self->Client_);
    const double msPerFrame = 1000.0 / std::max<jack_nframes_t>(jack_get_sample_rate(self->Client_), 1);
    unsigned long long done = 0;
    bool took = false;
    for (;;) {
        TRecord r;
        const std::size_t ready = jack_ringbuffer_read_space(self->Ring_);
        if (ready < sizeof r)
            break;
        jack_ringbuffer_peek(self->Ring_, reinterpret_cast<char *>(&r), sizeof r);
        // Frames counted from this cycle's first; the difference survives the counter's wrap.
        const auto offset = static_cast<std::int32_t>(r.DueFrame - cycleFrame);
        if (ready < sizeof r + r.Size || offset >= static_cast<std::int32_t>(frames))
            break; // due in a later cycle
        void *buffer = self->Buffers_[r.Port];
        // The frame where it is due, or the first free one when it came late or after a later one.
        const jack_nframes_t at =
            std::clamp(static_cast<jack_nframes_t>(std::max(offset, 0)), self->LastAt_[r.Port], frames - 1);
        if (r.Size > jack_midi_max_event_size(buffer)) {
            if (self->Written_[r.Port])
                break; // the buffer is full for this cycle: the next one takes it
            // Larger than an empty port buffer: it can never be written.
            self->LargestFit_ = jack_midi_max_event_size(buffer);
            ++self->TooLarge_;
            jack_ringbuffer_read_advance(self->Ring_, sizeof r + r.Size);
            took = true;
            continue;
        }
        jack_midi_data_t *dst = jack_midi_event_reserve(buffer, at, r.Size);
        if (!dst)
            break;
        jack_ringbuffer_read_advance(self->Ring_, sizeof r);
        jack_ringbuffer_read(self->Ring_, reinterpret_cast<char *>(dst), r.Size);
        self->LastAt_[r.Port] = at;
        self->Written_[r.Port] = true;
        self->Timing_.Add(std::max(0, static_cast<std::int32_t>(cycleFrame + at - r.DueFrame)) * msPerFrame);
        ++done;
    }
    if (done)
        self->Done_.fetch_add(done, std::memory_order_release);
    // The player may wait for room in the ring or for the last messages; one post is enough.
    int waiting = 0;
    if ((done || took) && sem_getvalue(&self->Took_, &waiting) == 0 && waiting <= 0)
        sem_post(&self->Took_);
    return 0;
}
