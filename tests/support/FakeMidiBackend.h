// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An in-process device layer for tests: a settable device list, failures on demand, and raw
// messages injected from any thread.

#include "MidiBackend.h"

#include <mutex>
#include <set>

class TFakeMidiBackend : public IMidiBackend {
public:
    void SetDevices(std::vector<std::string> productNames);
    void SetOpenFails(bool fails);
    // Non-empty text: StartInput on a port of this backend raises EMidiInputError with it.
    void SetStartError(std::string text);
    // Non-empty text: listing the devices raises EMidiInputError with it.
    void SetListError(std::string text);

    // Systems offering Korvane's own port (none at first). A system left out takes its own ports
    // down with it, as a JACK server that ends.
    void SetOwnPortSystems(std::vector<std::string> systems);
    // The device goes away: it leaves the list and its open ports die.
    void Vanish(const std::string &productName);

    // Delivers one raw message to every open, living port of the device (an own port is named
    // "client:port"), on the calling thread, as arrived at timeNs on the steady clock (0: now).
    // Returns the number of ports that received it.
    int Inject(const std::string &productName, const std::vector<std::uint8_t> &message,
               std::int64_t timeNs = 0);
    // Tells every open, living port of the device of a loss, as a port's own buffer or a missed
    // JACK cycle would.
    int InjectGap(const std::string &productName, const TPortGap &gap, std::int64_t timeNs = 0);
    int OpenPortCount() const;
    // The open ports of the device hold this message back, as a JACK port's ring holds what its
    // callback took, and hand it to their sink when they are stopped.
    void HoldUntilStop(const std::string &productName, const std::vector<std::uint8_t> &message);
    // Own ports opened from now on keep their place while stopped (KeepsWiring), as Korvane's own
    // JACK port does.
    void SetOwnPortsKeepWiring(bool keep);

    std::vector<std::string> ProductNames() override;
    std::unique_ptr<IMidiPort> Open(const std::string &productName, const std::string &clientName,
                                    const std::string &portName, RawSink sink, GapSink gaps) override;
    std::vector<std::string> OwnPortSystems() override;
    std::unique_ptr<IMidiPort> OpenOwnPort(const std::string &system, const std::string &clientName,
                                           const std::string &portName, RawSink sink, GapSink gaps) override;

private:
    class TPort;
    mutable std::mutex Lock_;
    std::vector<std::string> Devices_;
    std::vector<std::string> OwnSystems_;
    bool OpenFails_ = false;
    bool OwnPortsKeepWiring_ = false;
    std::string StartError_;
    std::string ListError_;
    std::set<TPort *> Ports_;
};
