// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiInput.h"

#include "MidiStream.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>

#include <algorithm>

namespace {
const QEvent::Type kMidiInputEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
} // namespace

std::vector<std::string> MidiInputProductNames() {
    try {
        return DefaultMidiBackend()->ProductNames();
    } catch (const EMidiInputError &) {
        return {};
    }
}

std::vector<std::string> MidiInputOwnPortNames() {
    std::vector<std::string> names;
    try {
        for (const std::string &system : DefaultMidiBackend()->OwnPortSystems())
            names.push_back(OwnPortName(system));
    } catch (...) {
    }
    return names;
}

int MidiInputDeviceCount() { return static_cast<int>(MidiInputProductNames().size()); }

std::string MidiInputProductName(int device) {
    const auto names = MidiInputProductNames();
    if (device < 0 || device >= static_cast<int>(names.size()))
        return {};
    return names[static_cast<std::size_t>(device)];
}

TMidiInput::TMidiInput(QObject *parent, std::shared_ptr<IMidiBackend> backend)
    : QObject(parent), Backend_(backend ? std::move(backend) : DefaultMidiBackend()) {}

TMidiInput::~TMidiInput() {
    // The port must be gone before the queue: its thread may be inside Intake.
    Port_.reset();
}

void TMidiInput::SetProductName(const std::string &name) {
    if (IsOpen())
        throw EMidiInputError("The device of an open MIDI input cannot be changed");
    if (!OwnPortSystem(name).empty()) {
        ProductName_ = AskedName_ = name;
        return;
    }
    if (!name.empty())
        AskedName_ = name;
    const auto names = Backend_->ProductNames();
    if (names.empty())
        throw EMidiInputError("There is no MIDI input device");
    if (name.empty() || std::find(names.begin(), names.end(), name) == names.end())
        return;
    ProductName_ = name;
}

void TMidiInput::SetOwnPortNames(std::string clientName, std::string portName) {
    // Apart from the own port's name, so that a stored connection to either finds the right one.
    const std::size_t blank = portName.rfind(' ');
    DevicePortName_ = blank == std::string::npos ? "device" : portName.substr(0, blank) + " device";
    OwnClientName_ = std::move(clientName);
    OwnPortName_ = std::move(portName);
}

void TMidiInput::OpenInput() {
    // A name asked for that no device had yet is wanted too: it opens once the device appears.
    if (IsOpen() || (ProductName_.empty() && AskedName_.empty()))
        return;
    Wanted_ = true;
    Dropped_ = 0;
    LostByGonePorts_ = 0;
    if (!ProductName_.empty())
        OpenPort();
}

void TMidiInput::OpenPort() {
    auto sink = [this](const std::uint8_t *bytes, std::size_t count, std::int64_t timeNs) {
        Intake(bytes, count, timeNs);
    };
    try {
        const std::string system = OwnPortSystem(ProductName_);
        Port_ = system.empty() ? Backend_->Open(ProductName_, OwnClientName_, DevicePortName_, sink)
                               : Backend_->OpenOwnPort(system, OwnClientName_, OwnPortName_, sink);
    } catch (...) {
        Port_.reset(); // a refusal of the system stays quiet
    }
}

bool TMidiInput::IsUnavailable() const { return Wanted_ && !(Port_ && Port_->Alive()); }

bool TMidiInput::Reopen() {
    if (!IsUnavailable())
        return false;
    if (Port_) {
        // Gone: its queued events stay to be taken.
        Started_ = false;
        LostByGonePorts_ += Port_->Lost();
        Port_.reset();
    }
    if (!AskedName_.empty() && AskedName_ != ProductName_) {
        try {
            SetProductName(AskedName_);
        } catch (...) {
        }
    }
    OpenPort();
    if (Port_ && StartWanted_) {
        try {
            // Times keep counting from the first start, so they stay in order.
            Started_ = true;
            Port_->Start();
        } catch (...) {
            Started_ = false;
            Port_.reset();
        }
    }
    return Port_ != nullptr;
}

void TMidiInput::StartInput() {
    if (Wanted_)
        StartWanted_ = true;
    if (!IsOpen() || Started_)
        return;
    // Taking events from before Start returns: the first ones may come while it runs.
    StartNs_ = SteadyNowNs();
    Started_ = true;
    try {
        Port_->Start();
    } catch (...) {
        // Left open, the input could not be chosen anew by its owner, who counts it as closed.
        CloseInput();
        throw;
    }
}

void TMidiInput::StopInput() {
    StartWanted_ = false;
    if (!IsOpen())
        return;
    Started_ = false;
    Port_->Stop();
}

void TMidiInput::CloseInput() {
    Wanted_ = StartWanted_ = false;
    if (!IsOpen())
        return;
    Started_ = false;
    Port_.reset();
    {
        std::lock_guard lock(QueueLock_);
        Queue_.clear();
        QueueBytes_ = 0;
    }
    QCoreApplication::removePostedEvents(this, kMidiInputEvent);
    Announced_ = false;
}

std::unique_ptr<TMyMidiEvent> TMidiInput::TakeNextEvent() {
    auto e = std::make_unique<TMyMidiEvent>();
    if (!TakeNextEvent(*e))
        return nullptr;
    return e;
}

bool TMidiInput::TakeNextEvent(TMyMidiEvent &event) {
    std::lock_guard lock(QueueLock_);
    if (Queue_.empty())
        return false;
    QueueBytes_ -= QueuedBytesOf(Queue_.front());
    event = std::move(Queue_.front());
    Queue_.pop_front();
    return true;
}

std::size_t TMidiInput::QueuedCount() const {
    std::lock_guard lock(QueueLock_);
    return Queue_.size();
}

std::size_t TMidiInput::QueuedBytes() const {
    std::lock_guard lock(QueueLock_);
    return QueueBytes_;
}

std::size_t TMidiInput::DroppedCount() const {
    return Dropped_.load() + LostByGonePorts_ + (Port_ ? Port_->Lost() : 0);
}

void TMidiInput::Announce() {
    if (!Announced_.exchange(true))
        QCoreApplication::postEvent(this, new QEvent(kMidiInputEvent));
}

bool TMidiInput::event(QEvent *e) {
    if (e->type() != kMidiInputEvent)
        return QObject::event(e);
    // Cleared first: an event queued while the handler runs announces itself anew.
    Announced_ = false;
    // What the handler left is announced again, behind what the window has pending meanwhile; also
    // when the handler failed.
    const auto again = qScopeGuard([this] {
        if (IsOpen() && QueuedCount() > 0)
            Announce();
    });
    if (IsOpen())
        emit OnMidiInput();
    return true;
}

void TMidiInput::Intake(const std::uint8_t *bytes, std::size_t count, std::int64_t timeNs) {
    if (count == 0 || !Started_)
        return;
    // A frame time of JACK may lie a moment before the start that let the message in.
    const std::int64_t elapsedNs = std::max<std::int64_t>(timeNs - StartNs_.load(), 0);
    const auto elapsedUs = static_cast<std::uint64_t>(elapsedNs / 1000);
    // A message that does not begin with a status byte is the rest of a sysex the system
    // handed over in parts; it is delivered with the bytes it holds, like a faulty buffer.
    if (bytes[0] == 0xF0 || bytes[0] < 0x80) {
        SplitSysexIntoPieces(bytes, count, 0, [this, elapsedUs](TMyMidiEvent &&e) {
            e.SetTimeUs(elapsedUs);
            Enqueue(std::move(e));
        });
        return;
    }
    if (count == 1 && IsDroppedRealtime(bytes[0]))
        return;
    TMyMidiEvent e = TMyMidiEvent::Short(bytes[0], count > 1 ? bytes[1] : 0, count > 2 ? bytes[2] : 0);
    e.SetTimeUs(elapsedUs);
    Enqueue(std::move(e));
}

void TMidiInput::Enqueue(TMyMidiEvent &&event) {
    {
        std::lock_guard lock(QueueLock_);
        const std::size_t bytes = QueuedBytesOf(event);
        if (QueueBytes_ + bytes > QueueLimitBytes) {
            ++Dropped_;
            return;
        }
        Queue_.push_back(std::move(event));
        QueueBytes_ += bytes;
    }
    Announce();
}
