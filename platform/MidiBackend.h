// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device layer under TMidiInput: the real one on RtMidi, and a fake for tests.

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
    virtual void Stop() = 0;
};

class IMidiBackend {
public:
    // Called on a thread of the backend with one complete message as the system delivers it.
    using RawSink = std::function<void(const std::uint8_t *bytes, std::size_t count)>;

    virtual ~IMidiBackend() = default;
    // Product names of the present input devices in device-number order. Raises EMidiInputError
    // when the system fails to describe the devices.
    virtual std::vector<std::string> ProductNames() = 0;
    // Opens the first device whose product name is productName; nullptr when it is missing or
    // busy (the input service keeps such failures quiet).
    virtual std::unique_ptr<IMidiPort> Open(const std::string &productName, RawSink sink) = 0;
};

// The backend new inputs and the device list use. Starts as the RtMidi backend; tests may set
// another one. Returns the previous backend.
std::shared_ptr<IMidiBackend> DefaultMidiBackend();
std::shared_ptr<IMidiBackend> SetDefaultMidiBackend(std::shared_ptr<IMidiBackend> backend);

// The real backend: input ports of the ALSA sequencer, then of JACK.
std::shared_ptr<IMidiBackend> CreateRtMidiBackend();

// Port name without ALSA's trailing "client:port" numbers, which change from boot to boot.
std::string StripAlsaPortNumbers(const std::string &portName);
