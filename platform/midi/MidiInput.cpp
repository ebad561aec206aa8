// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiInput.h"

#include "MidiStream.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace {
const QEvent::Type kMidiInputEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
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
    OwnClientName_ = std::move(clientName);
    OwnPortName_ = std::move(portName);
}

void TMidiInput::OpenInput() {
    // A name asked for that no device had yet is wanted too: it opens once the device appears.
    if (IsOpen() || (ProductName_.empty() && AskedName_.empty()))
        return;
    Wanted_ = true;
    Dropped_ = 0;
    if (!ProductName_.empty())
        OpenPort();
}

void TMidiInput::OpenPort() {
    auto sink = [this](const std::uint8_t *bytes, std::size_t count) { Intake(bytes, count); };
    try {
        const std::string system = OwnPortSystem(ProductName_);
        Port_ = system.empty() ? Backend_->Open(ProductName_, sink)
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
    StartNs_ = NowNs();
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
    }
    QCoreApplication::removePostedEvents(this, kMidiInputEvent);
}

std::unique_ptr<TMyMidiEvent> TMidiInput::TakeNextEvent() {
    std::lock_guard lock(QueueLock_);
    if (Queue_.empty())
        return nullptr;
    auto e = std::make_unique<TMyMidiEvent>(std::move(Queue_.front()));
    Queue_.pop_front();
    return e;
}

std::size_t TMidiInput::QueuedCount() const {
    std::lock_guard lock(QueueLock_);
    return Queue_.size();
}

bool TMidiInput::event(QEvent *e) {
    if (e->type() != kMidiInputEvent)
        return QObject::event(e);
    if (IsOpen())
        emit OnMidiInput();
    return true;
}

void TMidiInput::Intake(const std::uint8_t *bytes, std::size_t count) {
    if (count == 0 || !Started_)
        return;
    const auto elapsedMs = static_cast<std::uint32_t>((NowNs() - StartNs_.load()) / 1'000'000);
    // A message that does not begin with a status byte is the rest of a sysex the system
    // handed over in parts; it is delivered with the bytes it holds, like a faulty buffer.
    if (bytes[0] == 0xF0 || bytes[0] < 0x80) {
        SplitSysexIntoPieces(bytes, count, elapsedMs, [this](TMyMidiEvent &&e) { Enqueue(std::move(e)); });
        return;
    }
    if (count == 1 && IsDroppedRealtime(bytes[0]))
        return;
    Enqueue(TMyMidiEvent::Short(bytes[0], count > 1 ? bytes[1] : 0, count > 2 ? bytes[2] : 0, elapsedMs));
}

void TMidiInput::Enqueue(TMyMidiEvent &&event) {
    {
        std::lock_guard lock(QueueLock_);
        if (Queue_.size() >= Capacity) {
            ++Dropped_;
            return;
        }
        Queue_.push_back(std::move(event));
    }
    QCoreApplication::postEvent(this, new QEvent(kMidiInputEvent));
}
