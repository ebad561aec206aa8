// SPDX-License-Identifier: GPL-3.0-or-later
// The real device layer: ALSA sequencer input ports first, then JACK, through RtMidi.
// A missing system (no /dev/snd/seq, no JACK server) simply contributes no devices, quietly.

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

// libjack tells a client when its server went away; RtMidi keeps its own client to itself, so a
// port of JACK holds a second, port-less client that only listens for that.
class TJackWatch {
public:
    TJackWatch() {
        jack_status_t status{};
        Client_ = jack_client_open("Korvane watch", JackNoStartServer, &status);
        if (!Client_) {
            Gone_ = true;
            return;
        }
        jack_on_shutdown(Client_, &TJackWatch::ServerGone, this);
    }
    ~TJackWatch() {
        // A client of a server that is gone cannot be closed without a crash; it is left behind.
        if (Client_ && !Gone_)
            jack_client_close(Client_);
    }
    TJackWatch(const TJackWatch &) = delete;
    TJackWatch &operator=(const TJackWatch &) = delete;

    bool ServerAlive() const { return !Gone_.load(); }
    // A device port of the server may go while the server stays (its program ended).
    bool PortPresent(const std::string &fullName) const {
        return ServerAlive() && jack_port_by_name(Client_, fullName.c_str()) != nullptr;
    }

private:
    static void ServerGone(void *self) { static_cast<TJackWatch *>(self)->Gone_ = true; }
    jack_client_t *Client_ = nullptr;
    std::atomic<bool> Gone_{false};
};

class TRtMidiPort : public IMidiPort {
public:
    TRtMidiPort(RtMidi::Api api, std::unique_ptr<RtMidiIn> in, IMidiBackend::RawSink sink)
        : In_(std::move(in)), Sink_(std::move(sink)) {
        if (api == RtMidi::UNIX_JACK)
            Watch_ = std::make_unique<TJackWatch>();
    }
    ~TRtMidiPort() override {
        if (Watch_ && !Watch_->ServerAlive()) {
            // libjack crashes when a client of a server that is gone unregisters its port or
            // closes. Nothing of it runs any more (its threads ended with the server), so it is
            // left behind: a few hundred bytes per server that went away.
            (void)In_.release();
            Watch_.reset();
            return;
        }
        // Close before the sink goes: the device thread may still be calling it.
        try {
            In_->closePort();
        } catch (...) {
        }
        In_.reset();
        Watch_.reset();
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
        if (Watch_)
            return Own_ ? Watch_->ServerAlive() : Watch_->PortPresent(ProductName_);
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
            static_cast<TRtMidiPort *>(self)->Sink_(message->data(), message->size());
    }
    std::unique_ptr<RtMidiIn> In_;
    IMidiBackend::RawSink Sink_;
    std::unique_ptr<TJackWatch> Watch_;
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

    std::unique_ptr<IMidiPort> Open(const std::string &productName, RawSink sink) override {
        for (auto &[api, in] : OpenSystems()) {
            try {
                const unsigned n = in->getPortCount();
                for (unsigned i = 0; i < n; ++i) {
                    if (NameOf(api, in->getPortName(i)) != productName)
                        continue;
                    auto port = std::make_unique<TRtMidiPort>(api, std::move(in), std::move(sink));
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
                                           const std::string &portName, RawSink sink) override {
        PrepareSystems();
        RtMidi::Api api;
        if (system == "ALSA" && AlsaPresent())
            api = RtMidi::LINUX_ALSA;
        else if (system == "JACK" && JackServerRunning())
            api = RtMidi::UNIX_JACK;
        else
            return nullptr;
        try {
            auto in = std::make_unique<RtMidiIn>(api, clientName);
            in->setErrorCallback(QuietErrors, nullptr);
            auto port = std::make_unique<TRtMidiPort>(api, std::move(in), std::move(sink));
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
