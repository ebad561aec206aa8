// SPDX-License-Identifier: GPL-3.0-or-later
// The real device layer: ALSA sequencer input ports first, then JACK, through RtMidi.
// A missing system (no /dev/snd/seq, no JACK server) simply contributes no devices, quietly.

#include "MidiBackend.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <unistd.h>

namespace {
// Finds MIDI inputs through RtMidi and opens one by name. Both listing and opening start from
// OpenSystems, which makes fresh RtMidiIn objects for the systems present, and compare names after
// NameOf, so a listed name can be handed back to Open. Open gives the matching RtMidiIn to a
// TRtMidiPort, whose callback passes messages to the sink. The default backend sits in one slot
// shared by the process, behind DefaultLock.
const char *const kClientName = "Korvane";

void SilentJack(const char *) {}

bool ApiCompiled(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

void PrepareSystems() {
    static std::once_flag once;
    // These settings hold for the whole process, so one call is enough. The 0 given to setenv
    // keeps a value the user has already set.
    std::call_once(once, [] {
        // Never start a JACK server as a side effect of listing devices.
        setenv("JACK_NO_START_SERVER", "1", 0);
        // libjack reports a missing server on stderr; that is a normal situation here.
        jack_set_error_function(SilentJack);
        jack_set_info_function(SilentJack);
    });
}

bool AlsaPresent() {
    // The device node must be open to both reading and writing for this user; otherwise ALSA
    // counts as absent.
    return ApiCompiled(RtMidi::LINUX_ALSA) && access("/dev/snd/seq", R_OK | W_OK) == 0;
}

// Probing first keeps RtMidi from printing its "server not running" warning.
bool JackServerRunning() {
    if (!ApiCompiled(RtMidi::UNIX_JACK))
        return false;
    jack_status_t status{};
    jack_client_t *client = jack_client_open("Korvane probe", JackNoStartServer, &status);
    if (!client)
        return false;
    // The client served only to see whether a server answers; RtMidi opens its own later.
    jack_client_close(client);
    return true;
}

// With an error callback set, RtMidi calls it instead of printing or throwing.
void QuietErrors(RtMidiError::Type, const std::string &, void *) {}

// One RtMidiIn per present system, in device order. Errors while opening a system leave it out.
std::vector<std::pair<RtMidi::Api, std::unique_ptr<RtMidiIn>>> OpenSystems() {
    PrepareSystems();
    std::vector<std::pair<RtMidi::Api, std::unique_ptr<RtMidiIn>>> systems;
    const std::pair<RtMidi::Api, bool (*)()> candidates[] = {{RtMidi::LINUX_ALSA, AlsaPresent},
                                                             {RtMidi::UNIX_JACK, JackServerRunning}};
    for (const auto &[api, present] : candidates) {
        if (!present())
            continue;
        try {
            // The constructor runs before the callback is set, so its failure still throws and the
            // system is left out.
            auto in = std::make_unique<RtMidiIn>(api, kClientName);
            in->setErrorCallback(QuietErrors, nullptr);
            systems.emplace_back(api, std::move(in));
        } catch (const RtMidiError &) {
        }
    }
    return systems;
}

std::string NameOf(RtMidi::Api api, const std::string &portName) {
    return api == RtMidi::LINUX_ALSA ? StripAlsaPortNumbers(portName) : portName;
}

class TRtMidiPort : public IMidiPort {
public:
    TRtMidiPort(std::unique_ptr<RtMidiIn> in, IMidiBackend::RawSink sink)
        : In_(std::move(in)), Sink_(std::move(sink)) {}
    ~TRtMidiPort() override {
        // Close before the sink goes: the device thread may still be calling it.
        try {
            // An exception leaving a destructor would end the program, so a failed close is
            // swallowed.
            In_->closePort();
        } catch (...) {
        }
        // Members are destroyed in reverse order, so Sink_ would go before In_. Resetting In_ here
        // ends the callbacks while the sink still exists.
        In_.reset();
    }
    void Attach(unsigned port) {
        // RtMidi drops system-exclusive, timing and active sensing messages by default; the three
        // false values let them through.
        In_->ignoreTypes(false, false, false);
        // Set before the port opens, so that the first message already finds it. RtMidi keeps this
        // object's address, so the port must stay where it is in memory.
        In_->setCallback(&TRtMidiPort::Callback, this);
        In_->openPort(port, kClientName);
    }
    void Start() override {
        // Attach has already opened the device; this only reports an opening that did not succeed.
        if (!In_->isPortOpen())
            throw EMidiInputError("The MIDI input device is not available");
    }
    void Stop() override {}

private:
    static void Callback(double, std::vector<unsigned char> *message, void *self) {
        if (message && !message->empty())
            static_cast<TRtMidiPort *>(self)->Sink_(message->data(), message->size());
    }
    std::unique_ptr<RtMidiIn> In_;
    IMidiBackend::RawSink Sink_;
};

class TRtMidiBackend : public IMidiBackend {
public:
    std::vector<std::string> ProductNames() override {
        std::vector<std::string> names;
        for (auto &[api, in] : OpenSystems()) {
            try {
                const unsigned n = in->getPortCount();
                for (unsigned i = 0; i < n; ++i)
                    names.push_back(NameOf(api, in->getPortName(i)));
            } catch (const RtMidiError &e) {
                throw EMidiInputError(e.getMessage());
            }
        }
        return names;
    }

    std::unique_ptr<IMidiPort> Open(const std::string &productName, RawSink sink) override {
        for (auto &[api, in] : OpenSystems()) {
            try {
                const unsigned n = in->getPortCount();
                for (unsigned i = 0; i < n; ++i) {
                    // ALSA ports "Synth 20:0" and "Synth 24:0" both read "Synth" here, and the
                    // first one is taken.
                    if (NameOf(api, in->getPortName(i)) != productName)
                        continue;
                    // Both in and sink are moved away, so the loops must not go on after this;
                    // each path from here returns.
                    auto port = std::make_unique<TRtMidiPort>(std::move(in), std::move(sink));
                    port->Attach(i);
                    return port;
                }
            } catch (const RtMidiError &) {
                return nullptr;
            }
        }
        return nullptr;
    }
};

std::mutex DefaultLock;
std::shared_ptr<IMidiBackend> &DefaultSlot() {
    static std::shared_ptr<IMidiBackend> backend = CreateRtMidiBackend();
    return backend;
}
} // namespace

std::string StripAlsaPortNumbers(const std::string &portName) {
    // Only numbers at the very end are cut, with the space before them: "Synth 20:0" becomes
    // "Synth", while "Synth 20:0 B" stays. The expression is compiled once.
    static const std::regex numbers(R"(\s+\d+:\d+$)");
    return std::regex_replace(portName, numbers, "");
}

std::shared_ptr<IMidiBackend> CreateRtMidiBackend() {
    return std::make_shared<TRtMidiBackend>();
}

std::shared_ptr<IMidiBackend> DefaultMidiBackend() {
    std::lock_guard lock(DefaultLock);
    // The caller gets its own share, so the backend lives on for it even after another is set.
    return DefaultSlot();
}

std::shared_ptr<IMidiBackend> SetDefaultMidiBackend(std::shared_ptr<IMidiBackend> backend) {
    std::lock_guard lock(DefaultLock);
    auto previous = std::move(DefaultSlot());
    // A null backend brings back a new RtMidi one, so the slot is not left empty.
    DefaultSlot() = backend ? std::move(backend) : CreateRtMidiBackend();
    return previous;
}
