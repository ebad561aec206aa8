// SPDX-License-Identifier: GPL-3.0-or-later
// The real device layer: ALSA sequencer input ports first, then JACK, listed through RtMidi; ALSA
// ports are read through RtMidi, JACK ports through a client of our own (JackMidiInput).
// A missing system (no /dev/snd/seq, no JACK server) simply contributes no devices, quietly.

#include "JackMidiInput.h"
#include "MidiBackend.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string_view>
#include <unistd.h>

namespace {
const char *const kClientName = "Korvane";
// JACK's listing client: an input's own client may be named "Korvane" and must get that name.
const char *const kJackListClientName = "Korvane list";

void SilentJack(const char *) {}

bool ApiCompiled(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

void PrepareSystems() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never start a JACK server as a side effect of listing devices.
        setenv("JACK_NO_START_SERVER", "1", 0);
        // libjack reports a missing server on stderr; that is a normal situation here.
        jack_set_error_function(SilentJack);
        jack_set_info_function(SilentJack);
    });
}

bool AlsaPresent() {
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
    jack_client_close(client);
    return true;
}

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
            auto in =
                std::make_unique<RtMidiIn>(api, api == RtMidi::UNIX_JACK ? kJackListClientName : kClientName);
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
            In_->closePort();
        } catch (...) {
        }
        In_.reset();
    }
    // A device: connects to the system's port number port, whose name is productName.
    void Attach(unsigned port, const std::string &productName) {
        ProductName_ = productName;
        Prepare();
        In_->openPort(port, kClientName);
    }
    // Korvane's own port, for others to connect to.
    void AttachOwn(const std::string &portName) {
        Own_ = true;
        Prepare();
        In_->openVirtualPort(portName);
    }
    void Start() override {
        // RtMidi does not count a virtual port as open.
        if (!Own_ && !In_->isPortOpen())
            throw EMidiInputError("The MIDI input device is not available");
    }
    void Stop() override {}
    bool Alive() override {
        if (Own_)
            return true;
        // The ALSA sequencer stays; a device of it may be unplugged. The listing goes through
        // this port's own sequencer client, so polling creates no clients.
        try {
            const unsigned n = In_->getPortCount();
            for (unsigned i = 0; i < n; ++i)
                if (StripAlsaPortNumbers(In_->getPortName(i)) == ProductName_)
                    return true;
        } catch (const RtMidiError &) {
        }
        return false;
    }

private:
    void Prepare() {
        In_->ignoreTypes(false, false, false);
        In_->setCallback(&TRtMidiPort::Callback, this);
    }
    static void Callback(double, std::vector<unsigned char> *message, void *self) {
        if (message && !message->empty())
            static_cast<TRtMidiPort *>(self)->Sink_(message->data(), message->size(), SteadyNowNs());
    }
    std::unique_ptr<RtMidiIn> In_;
    IMidiBackend::RawSink Sink_;
    std::string ProductName_;
    bool Own_ = false;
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

    std::unique_ptr<IMidiPort> Open(const std::string &productName, const std::string &clientName,
                                    const std::string &portName, RawSink sink, GapSink gaps) override {
        for (auto &[api, in] : OpenSystems()) {
            try {
                const unsigned n = in->getPortCount();
                for (unsigned i = 0; i < n; ++i) {
                    if (NameOf(api, in->getPortName(i)) != productName)
                        continue;
                    // Under JACK a client of our own stamps the messages by their frames.
                    if (api == RtMidi::UNIX_JACK)
                        return OpenJackMidiInput(clientName, portName, productName, std::move(sink),
                                                 std::move(gaps));
                    auto port = std::make_unique<TRtMidiPort>(std::move(in), std::move(sink));
                    port->Attach(i, productName);
                    return port;
                }
            } catch (const RtMidiError &) {
                return nullptr;
            }
        }
        return nullptr;
    }

    std::vector<std::string> OwnPortSystems() override {
        PrepareSystems();
        std::vector<std::string> systems;
        if (AlsaPresent())
            systems.push_back("ALSA");
        if (JackServerRunning())
            systems.push_back("JACK");
        return systems;
    }

    std::unique_ptr<IMidiPort> OpenOwnPort(const std::string &system, const std::string &clientName,
                                           const std::string &portName, RawSink sink, GapSink gaps) override {
        PrepareSystems();
        if (system == "JACK")
            return JackServerRunning() ? OpenJackMidiInput(clientName, portName, "", std::move(sink), std::move(gaps))
                                       : nullptr;
        if (system != "ALSA" || !AlsaPresent())
            return nullptr;
        try {
            auto in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, clientName);
            in->setErrorCallback(QuietErrors, nullptr);
            auto port = std::make_unique<TRtMidiPort>(std::move(in), std::move(sink));
            port->AttachOwn(portName);
            return port;
        } catch (const RtMidiError &) {
            return nullptr;
        }
    }
};

std::mutex DefaultLock;
std::shared_ptr<IMidiBackend> &DefaultSlot() {
    static std::shared_ptr<IMidiBackend> backend = CreateRtMidiBackend();
    return backend;
}

constexpr std::string_view kOwnPortPrefix = "Korvane's own port (";
} // namespace

std::string OwnPortName(const std::string &system) {
    return std::string(kOwnPortPrefix) + system + ")";
}

std::string OwnPortSystem(const std::string &name) {
    const std::size_t n = kOwnPortPrefix.size();
    if (name.size() <= n + 1 || name.compare(0, n, kOwnPortPrefix) != 0 || name.back() != ')')
        return {};
    const std::string system = name.substr(n, name.size() - n - 1);
    return system.find_first_of("()") == std::string::npos ? system : std::string();
}

std::string StripAlsaPortNumbers(const std::string &portName) {
    static const std::regex numbers(R"(\s+\d+:\d+$)");
    return std::regex_replace(portName, numbers, "");
}

std::shared_ptr<IMidiBackend> CreateRtMidiBackend() {
    return std::make_shared<TRtMidiBackend>();
}

std::shared_ptr<IMidiBackend> DefaultMidiBackend() {
    std::lock_guard lock(DefaultLock);
    return DefaultSlot();
}

std::shared_ptr<IMidiBackend> SetDefaultMidiBackend(std::shared_ptr<IMidiBackend> backend) {
    std::lock_guard lock(DefaultLock);
    auto previous = std::move(DefaultSlot());
    DefaultSlot() = backend ? std::move(backend) : CreateRtMidiBackend();
    return previous;
}
