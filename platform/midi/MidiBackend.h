// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device layer under TMidiInput: the real one on RtMidi, and a fake for tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Errors of the MIDI input service; the text is the service's own.
class EMidiInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One opened device. Destroying it closes the device; after the destructor returns the sink is
// never called again.
class IMidiPort {
public:
    virtual ~IMidiPort() = default;
    // Refusal raises EMidiInputError.
    virtual void Start() = 0;
    // Takes no new messages; returns once what it had taken before has reached the sink (a port
    // whose system went away returns at once).
    virtual void Stop() = 0;
    // True for a port that keeps its place in its system while stopped (a JACK port of Korvane's
    // own, whose connections others made): the input keeps it instead of closing it, and starts it
    // again when it is opened on the same names.
    virtual bool KeepsWiring() const { return false; }
    // False once the device or its MIDI system went away; the port then never delivers again.
    virtual bool Alive() { return true; }
    // Messages the port could not hand to its sink (its own buffer was full, or a message was
    // larger than the buffer), since it was opened.
    virtual std::size_t Lost() const { return 0; }
};

// The steady clock in nanoseconds since its epoch: the one clock of every input's times.
inline std::int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds of the steady clock, the clock the MIDI inputs stamp their starts with.
inline std::int64_t SteadyMs() {
    return SteadyNowNs() / 1'000'000;
}

// What a port could not deliver, told in its place among the messages.
struct TPortGap {
    enum TKind : std::uint8_t {
        MissedCycles,  // JACK cycles the port's callback did not run in: their messages are gone
        Dropped,       // messages the port's own buffer had no room for
        Skipped,       // JACK cycles the whole graph or the server skipped: no loss
        MayHaveMissed, // JACK cycles missed by the callback or skipped by all: the port cannot tell
    } Kind;
    std::uint32_t Count = 0; // cycles or messages
    std::int64_t SpanNs = 0; // for missed cycles, the time they spanned
};

class IMidiBackend {
public:
    // Called on a thread of the backend with one complete message as the system delivers it, and
    // when it arrived on the steady clock (SteadyNowNs); under JACK, the time of its frame.
    using RawSink = std::function<void(const std::uint8_t *bytes, std::size_t count, std::int64_t timeNs)>;
    // Called on the same thread, between the messages, where messages were lost; timeNs is where
    // the loss began.
    using GapSink = std::function<void(const TPortGap &gap, std::int64_t timeNs)>;

    virtual ~IMidiBackend() = default;
    // Product names of the present input devices in device-number order. Raises EMidiInputError
    // when the system fails to describe the devices.
    virtual std::vector<std::string> ProductNames() = 0;
    // Opens the first device whose product name is productName; nullptr when it is missing or
    // busy (the input service keeps such failures quiet). A system that reads the device through
    // a port of Korvane's own (JACK) names that port clientName:portName.
    virtual std::unique_ptr<IMidiPort> Open(const std::string &productName, const std::string &clientName,
                                            const std::string &portName, RawSink sink, GapSink gaps) = 0;
    // The MIDI systems present in which Korvane can offer a port of its own, in device order
    // ("ALSA", "JACK").
    virtual std::vector<std::string> OwnPortSystems() = 0;
    // Creates Korvane's own input port clientName:portName in a system, for other programs to
    // connect to; nullptr when the system is absent or refuses.
    virtual std::unique_ptr<IMidiPort> OpenOwnPort(const std::string &system, const std::string &clientName,
                                                   const std::string &portName, RawSink sink,
                                                   GapSink gaps) = 0;
};

// The name under which an input is Korvane's own port of a system: "Korvane's own port (JACK)".
// Every device name holds a ':' between client and port, this one none, so no device can have it.
std::string OwnPortName(const std::string &system);
// The system of an own-port name; "" for any other name.
std::string OwnPortSystem(const std::string &name);

// The backend new inputs and the device list use. Starts as the RtMidi backend; tests may set
// another one. Returns the previous backend.
std::shared_ptr<IMidiBackend> DefaultMidiBackend();
std::shared_ptr<IMidiBackend> SetDefaultMidiBackend(std::shared_ptr<IMidiBackend> backend);

// The real backend: input ports of the ALSA sequencer, then of JACK.
std::shared_ptr<IMidiBackend> CreateRtMidiBackend();

// Port name without ALSA's trailing "client:port" numbers, which change from boot to boot.
std::string StripAlsaPortNumbers(const std::string &portName);
