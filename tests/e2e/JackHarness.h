// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// End-to-end harness: a private JACK server with the dummy driver and sender ports that play the
// synthesizer and the PC editor. Nothing here needs sound hardware.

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

// Path of jackd, or "" when it is not installed (tests then skip).
std::string FindJackd();

// One jackd process under a unique server name. Start() points this process at it
// (JACK_DEFAULT_SERVER) and forbids clients to start servers of their own. The server is killed
// when the object goes, at exit, and by the kernel if the test process dies.
class TJackServer {
public:
    TJackServer();
    ~TJackServer();
    TJackServer(const TJackServer &) = delete;
    TJackServer &operator=(const TJackServer &) = delete;

    // Starts jackd and waits until a client can connect. On failure returns false and fills
    // error with the reason and jackd's output.
    bool Start(std::string *error = nullptr, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    void Stop();
    bool Running() const { return Pid_ > 0; }
    const std::string &Name() const { return Name_; }
    // Set before Start: false runs the server asynchronously, as desktops do, so that a cycle no
    // longer waits for a client that is held up: the client misses cycles instead.
    bool Synchronous = true;

private:
    std::string Name_;
    std::string LogPath_;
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

private:
    static int Process(std::uint32_t frames, void *self);

    jack_client_t *Client_ = nullptr;
    jack_port_t *Port_ = nullptr;
    jack_ringbuffer_t *Ring_ = nullptr;
    std::mutex SendLock_;
    std::string ProductName_;
};

// Runs the Qt event loop until condition holds or the time is up; returns the condition.
bool WaitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout);

} // namespace e2e
