// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeMidiBackend.h"

#include <algorithm>
#include <atomic>

// Stands in for a MIDI device layer so that tests decide which ports open, what arrives on them
// and when they fail. The backend hands each port to its caller as a unique_ptr and keeps only a
// raw pointer in Ports_, which the port's destructor removes, so the backend must outlive its
// ports. Injected data goes straight from the test's thread into the sinks of the matching ports
// that are not dead. Sinks run while the backend's non-recursive Lock_ is held, so they must not
// call back into the backend or destroy a port.
class TFakeMidiBackend::TPort : public IMidiPort {
public:
    TPort(TFakeMidiBackend &owner, std::string name, std::string system, RawSink sink, GapSink gaps)
        : Owner_(owner), Name_(std::move(name)), System_(std::move(system)), Sink_(std::move(sink)),
          Gaps_(std::move(gaps)) {}
    ~TPort() override {
        // Waits for a delivery in progress, then unlists the port before its sinks are destroyed,
        // so no later injection can reach them.
        std::lock_guard lock(Owner_.Lock_);
        Owner_.Ports_.erase(this);
    }
    void Start() override {
        std::lock_guard lock(Owner_.Lock_);
        // Read at each start, so a text set after the port was opened still makes it fail.
        if (!Owner_.StartError_.empty())
            throw EMidiInputError(Owner_.StartError_);
    }
    void Stop() override {
        std::lock_guard lock(Owner_.Lock_);
        // Held messages go out in the order they were added, stamped with the time of the stop,
        // even if the port has died since.
        for (const auto &message : Held_)
            Sink_(message.data(), message.size(), SteadyNowNs());
        // A second Stop must not deliver the same messages again.
        Held_.clear();
    }
    bool KeepsWiring() const override { return KeepsWiring_; }
    bool Alive() override { return !Dead_.load(); }
    std::size_t Lost() const override { return Lost_.load(); }

    TFakeMidiBackend &Owner_;
    std::string Name_;
    std::string System_; // "" for a device
    RawSink Sink_;
    GapSink Gaps_;
    // Atomic because Alive reads it without the lock; once set, it stays set.
    std::atomic<bool> Dead_{false};
    std::atomic<std::size_t> Lost_{0};            // the messages of Dropped gaps told
    std::vector<std::vector<std::uint8_t>> Held_; // handed on at Stop (under the owner's lock)
    bool KeepsWiring_ = false;
};

void TFakeMidiBackend::HoldUntilStop(const std::string &productName,
                                     const std::vector<std::uint8_t> &message) {
    std::lock_guard lock(Lock_);
    for (TPort *port : Ports_)
        if (port->Name_ == productName && !port->Dead_)
            port->Held_.push_back(message);
}

void TFakeMidiBackend::SetOwnPortsKeepWiring(bool keep) {
    std::lock_guard lock(Lock_);
    OwnPortsKeepWiring_ = keep;
}

void TFakeMidiBackend::SetDevices(std::vector<std::string> productNames) {
    std::lock_guard lock(Lock_);
    // Ports already open stay alive even if their device is no longer listed; Vanish is what kills
    // them.
    Devices_ = std::move(productNames);
}

void TFakeMidiBackend::SetOpenFails(bool fails) {
    std::lock_guard lock(Lock_);
    OpenFails_ = fails;
}

void TFakeMidiBackend::SetStartError(std::string text) {
    std::lock_guard lock(Lock_);
    StartError_ = std::move(text);
}

void TFakeMidiBackend::SetListError(std::string text) {
    std::lock_guard lock(Lock_);
    ListError_ = std::move(text);
}

int TFakeMidiBackend::Inject(const std::string &productName, const std::vector<std::uint8_t> &message,
                             std::int64_t timeNs) {
    // Held while delivering, so a port cannot be destroyed in the middle of a message.
    std::lock_guard lock(Lock_);
    int delivered = 0;
    for (TPort *port : Ports_) {
        if (port->Name_ == productName && !port->Dead_) {
            // With timeNs 0 the clock is read for each port, so two ports of one device can get
            // different times.
            port->Sink_(message.data(), message.size(), timeNs ? timeNs : SteadyNowNs());
            ++delivered;
        }
    }
    return delivered;
}

int TFakeMidiBackend::InjectGap(const std::string &productName, const TPortGap &gap, std::int64_t timeNs) {
    std::lock_guard lock(Lock_);
    int delivered = 0;
    for (TPort *port : Ports_) {
        // A port opened without a gap sink is skipped: it is not counted as reached and its Lost
        // stays as it was.
        if (port->Name_ == productName && !port->Dead_ && port->Gaps_) {
            // A Dropped gap with Count 12 raises Lost by 12; other kinds are passed on without
            // changing it.
            if (gap.Kind == TPortGap::Dropped)
                port->Lost_ += gap.Count;
            port->Gaps_(gap, timeNs ? timeNs : SteadyNowNs());
            ++delivered;
        }
    }
    return delivered;
}

int TFakeMidiBackend::OpenPortCount() const {
    std::lock_guard lock(Lock_);
    // Dead ports count too, until their owner destroys them.
    return static_cast<int>(Ports_.size());
}

std::vector<std::string> TFakeMidiBackend::ProductNames() {
    std::lock_guard lock(Lock_);
    if (!ListError_.empty())
        throw EMidiInputError(ListError_);
    return Devices_;
}

std::unique_ptr<IMidiPort> TFakeMidiBackend::Open(const std::string &productName, const std::string &,
                                                  const std::string &, RawSink sink, GapSink gaps) {
    std::lock_guard lock(Lock_);
    // A refused open gives a null pointer, while listing and starting report failure by an
    // exception.
    if (OpenFails_ || std::find(Devices_.begin(), Devices_.end(), productName) == Devices_.end())
        return nullptr;
    auto port = std::make_unique<TPort>(*this, productName, std::string(), std::move(sink), std::move(gaps));
    Ports_.insert(port.get());
    return port;
}

void TFakeMidiBackend::SetOwnPortSystems(std::vector<std::string> systems) {
    std::lock_guard lock(Lock_);
    OwnSystems_ = std::move(systems);
    // Going from systems {x, y} to {y} kills the ports of x. Device ports have an empty System_
    // and are spared. Listing x again does not revive its old ports.
    for (TPort *port : Ports_)
        if (!port->System_.empty() &&
            std::find(OwnSystems_.begin(), OwnSystems_.end(), port->System_) == OwnSystems_.end())
            port->Dead_ = true;
}

void TFakeMidiBackend::Vanish(const std::string &productName) {
    std::lock_guard lock(Lock_);
    std::erase(Devices_, productName);
    for (TPort *port : Ports_)
        if (port->Name_ == productName)
            port->Dead_ = true;
}

std::vector<std::string> TFakeMidiBackend::OwnPortSystems() {
    std::lock_guard lock(Lock_);
    return OwnSystems_;
}

std::unique_ptr<IMidiPort> TFakeMidiBackend::OpenOwnPort(const std::string &system,
                                                         const std::string &clientName,
                                                         const std::string &portName, RawSink sink,
                                                         GapSink gaps) {
    std::lock_guard lock(Lock_);
    if (OpenFails_ || std::find(OwnSystems_.begin(), OwnSystems_.end(), system) == OwnSystems_.end())
        return nullptr;
    auto port =
        std::make_unique<TPort>(*this, clientName + ":" + portName, system, std::move(sink), std::move(gaps));
    // Copied at opening, so a later SetOwnPortsKeepWiring leaves this port unchanged.
    port->KeepsWiring_ = OwnPortsKeepWiring_;
    Ports_.insert(port.get());
    return port;
}
