// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// End-to-end harness: a private JACK server (jackd, or PipeWire through its libjack) with a dummy
// driver, and sender ports that play the synthesizer and the PC editor. Nothing here needs sound
// hardware.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <mutex>

namespace e2e {

// The server the JACK end-to-end tests of this process run on: PipeWire when the process loaded
// PipeWire's libjack (run under pw-jack, or with its folder on LD_LIBRARY_PATH), else jackd. The
// same JACK code then talks to either.
enum class EServerKind { Jackd, PipeWire };
EServerKind ServerKind();
const char *ServerKindName(); // "jackd" or "pipewire"

// Path of jackd, or "" when it is not installed.
std::string FindJackd();
// Why the JACK end-to-end tests cannot run here (the chosen server is not installed), or "".
std::string ServerMissing();

// One private server (jackd with the dummy driver, or PipeWire with its dummy driver, no session
// manager, in a runtime folder of its own) under one of a few fixed names, the first that no other
// run holds: jackd keeps at most 8 servers in its registry and reclaims an entry only for a server
// of the same name. A lock file per name keeps parallel runs apart; the server holds it too, so a
// name stays taken until a server of a killed run is gone. Start() points this process at the
// server and forbids clients to start servers of their own. The server is killed when the object
// goes, at exit, and by the kernel if the test process dies.
class TJackServer {
public:
    static constexpr int NameCount = 4;

    TJackServer();
    ~TJackServer();
    TJackServer(const TJackServer &) = delete;
    TJackServer &operator=(const TJackServer &) = delete;

    // Starts the server and waits until a client can connect. On failure returns false and fills
    // error with the reason and the server's output. The name is kept for the object's life.
    bool Start(std::string *error = nullptr, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    void Stop();
    bool Running() const { return Pid_ > 0; }
    int Pid() const { return Pid_; } // the server's process, for tests that stop it a moment
    const std::string &Name() const { return Name_; }
    // Set before Start: false runs the server asynchronously, as desktops do, so that a cycle no
    // longer waits for a client that is held up: the client misses cycles instead.
    bool Synchronous = true;

private:
    bool TakeName(std::string *why);
    bool Spawn(const std::vector<std::string> &args, const std::vector<std::string> &env, std::string *why);
    void RemoveLeftovers() const;

    std::string Name_;
    std::string LogPath_;
    int LockFd_ = -1;
    int Pid_ = -1;
};

// A JACK MIDI output port ("clientName:portName") that the program sees as an input device.
// Its own client, with a large ring that Send waits on instead of dropping: the test decides
// what is sent, so a stalled server cycle must not lose messages on this side.
class TJackSender {
public:
    // Raises std::runtime_error when the port cannot be created (no server).
    TJackSender(const std::string &clientName, const std::string &portName);
    ~TJackSender();
    TJackSender(const TJackSender &) = delete;
    TJackSender &operator=(const TJackSender &) = delete;

    // The product name under which TMidiInput lists this port.
    const std::string &ProductName() const { return ProductName_; }
    // Queues one complete message for the next JACK cycle; waits while the ring is full.
    // Raises std::runtime_error when it cannot be queued within 10 s. One sending thread at a time.
    void Send(const std::vector<std::uint8_t> &message);

    // Where a message went: the frame it was written at (the first of its cycle), and that frame's
    // time by JACK's estimate, on the steady clock.
    struct TWritten {
        std::uint32_t Frame;
        std::int64_t FrameSteadyUs;
    };
    // The messages written so far, in the order sent (the first 65,536).
    std::vector<TWritten> Written() const;
    double SampleRate() const;
    double PeriodUs() const; // one cycle

private:
    static int Process(std::uint32_t frames, void *self);

    jack_client_t *Client_ = nullptr;
    jack_port_t *Port_ = nullptr;
    jack_ringbuffer_t *Ring_ = nullptr;
    std::mutex SendLock_;
    std::string ProductName_;
    std::vector<TWritten> Written_; // filled by the process callback, never grown there
    std::atomic<std::size_t> WrittenCount_{0};
};

// A JACK client of the test that makes and reads connections, as a patchbay or jack_connect would.
class TPatchbay {
public:
    // Raises std::runtime_error when there is no server.
    TPatchbay();
    ~TPatchbay();
    TPatchbay(const TPatchbay &) = delete;
    TPatchbay &operator=(const TPatchbay &) = delete;

    // The output port of a client whose name starts with clientPrefix ("Name" or "Name-01", as
    // jackd renames a second client) and whose port is portName; "" when there is none.
    std::string FindOutput(const std::string &clientPrefix, const std::string &portName) const;
    // Full names of the ports whose names match the regular expression.
    std::vector<std::string> Ports(const std::string &pattern) const;
    bool Connect(const std::string &from, const std::string &to);
    bool Disconnect(const std::string &from, const std::string &to);
    bool Connected(const std::string &from, const std::string &to) const;

private:
    jack_client_t *Client_ = nullptr;
};

// Runs the Qt event loop until condition holds or the time is up; returns the condition.
bool WaitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout);

} // namespace e2e
