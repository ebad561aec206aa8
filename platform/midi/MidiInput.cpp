// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiInput.h"

#include "MidiStream.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>

#include <algorithm>

namespace {

// The notification is posted from the device's thread. Qt's event queue orders it with the UI
// thread's delivery under a lock ThreadSanitizer cannot see (futex-based, in an uninstrumented
// library), so under ThreadSanitizer the hand-over is told explicitly; otherwise these are nothing.
#if defined(__SANITIZE_THREAD__)
#define KORVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANE_TSAN 1
#endif
#endif
#ifdef KORVANE_TSAN
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
void HandOverRelease(void *p) {
    __tsan_release(p);
}
void HandOverAcquire(void *p) {
    __tsan_acquire(p);
}
#else
void HandOverRelease(void *) {}
void HandOverAcquire(void *) {}
#endif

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

int MidiInputDeviceCount() {
    return static_cast<int>(MidiInputProductNames().size());
}

std::string MidiInputProductName(int device) {
    const auto names = MidiInputProductNames();
    if (device < 0 || device >= static_cast<int>(names.size()))
        return {};
    return names[static_cast<std::size_t>(device)];
}

TMidiInput::TMidiInput(QObject *parent, std::shared_ptr<IMidiBackend> backend)
    : QObject(parent), Backend_(backend ? std::move(backend) : DefaultMidiBackend()) {}

TMidiInput::~TMidiInput() {
    // The ports must be gone before the queue: their threads may be inside Intake.
    Port_.reset();
    Kept_.reset();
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
    MissedCycles_ = SkippedCycles_ = MayHaveCycles_ = 0;
    MissedNs_ = SkippedNs_ = MayHaveNs_ = 0;
    PendingDropped_ = 0;
    UnavailableSinceNs_ = 0;
    if (!ProductName_.empty())
        OpenPort();
    if (!Port_)
        UnavailableSinceNs_ = SteadyNowNs();
}

std::string TMidiInput::PortKey() const {
    return ProductName_ + '\n' + OwnClientName_ + '\n' + OwnPortName_ + '\n' + DevicePortName_;
}

void TMidiInput::OpenPort() {
    PortLostBase_ = 0;
    if (Kept_) {
        // The own port kept at the last close, when its names are still the ones wanted and its
        // system is still there; otherwise closed before another takes its names.
        if (KeptKey_ == PortKey() && Kept_->Alive()) {
            Port_ = std::move(Kept_);
            PortLostBase_ = Port_->Lost();
            return;
        }
        Kept_.reset();
    }
    auto sink = [this](const std::uint8_t *bytes, std::size_t count, std::int64_t timeNs) {
        Intake(bytes, count, timeNs);
    };
    auto gaps = [this](const TPortGap &gap, std::int64_t timeNs) { IntakeGap(gap, timeNs); };
    try {
        const std::string system = OwnPortSystem(ProductName_);
        Port_ = system.empty() ? Backend_->Open(ProductName_, OwnClientName_, DevicePortName_, sink, gaps)
                               : Backend_->OpenOwnPort(system, OwnClientName_, OwnPortName_, sink, gaps);
    } catch (...) {
        Port_.reset(); // a refusal of the system stays quiet
    }
}

bool TMidiInput::IsUnavailable() const {
    return Wanted_ && !(Port_ && Port_->Alive());
}

void TMidiInput::NoteUnavailable() {
    if (IsUnavailable() && UnavailableSinceNs_ == 0)
        UnavailableSinceNs_ = SteadyNowNs();
}

bool TMidiInput::Reopen() {
    if (!IsUnavailable())
        return false;
    NoteUnavailable();
    if (Port_) {
        // Gone: its queued events stay to be taken, and are announced though no port is open.
        Started_ = false;
        LostByGonePorts_ += Port_->Lost() - PortLostBase_;
        Port_.reset();
        if (QueuedCount() > 0)
            Announce();
    }
    if (!AskedName_.empty() && AskedName_ != ProductName_) {
        try {
            SetProductName(AskedName_);
        } catch (...) {
        }
    }
    OpenPort();
    if (Port_ && StartWanted_) {
        // The span without a device is marked before anything the device sends again.
        if (UnavailableSinceNs_ != 0) {
            const std::int64_t now = SteadyNowNs();
            Enqueue(
                TMyMidiEvent::Gap(
                    TGapKind::Unavailable, 0,
                    static_cast<std::uint64_t>(std::max<std::int64_t>(now - UnavailableSinceNs_, 0)) / 1000,
                    ElapsedUs(now)),
                true);
            UnavailableSinceNs_ = now; // a start that fails now begins the next span here
        }
        try {
            // Times keep counting from the first start, so they stay in order.
            Started_ = true;
            Port_->Start();
        } catch (...) {
            Started_ = false;
            Port_.reset();
        }
    }
    if (Port_)
        UnavailableSinceNs_ = 0;
    return Port_ != nullptr;
}

void TMidiInput::StartInput() {
    if (Wanted_)
        StartWanted_ = true;
    if (!IsOpen() || Started_)
        return;
    // Taking events from before Start returns: the first ones may come while it runs.
    StartNs_ = SteadyNowNs();
    LastUs_ = 0;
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
    // Still started while the port hands on what it had received.
    const auto stopped = qScopeGuard([this] { Started_ = false; });
    Port_->Stop();
}

void TMidiInput::CloseInput() {
    const bool wanted = Wanted_;
    Wanted_ = StartWanted_ = false;
    if (!IsOpen() && !wanted)
        return;
    Started_ = false;
    if (Port_ && Port_->KeepsWiring() && Port_->Alive()) {
        // Closing the own port would throw away the connections others made to it.
        try {
            Port_->Stop();
            KeptKey_ = PortKey();
            Kept_ = std::move(Port_);
        } catch (...) {
        }
    }
    Port_.reset();
    UnavailableSinceNs_ = 0;
    // Also what a device that went away left: it must not come out after the next start.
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
    return Dropped_.load() + LostByGonePorts_ + (Port_ ? Port_->Lost() - PortLostBase_ : 0);
}

std::size_t TMidiInput::MissedCycles() const {
    return MissedCycles_.load();
}
std::int64_t TMidiInput::MissedNs() const {
    return MissedNs_.load();
}

void TMidiInput::Announce() {
    if (!Announced_.exchange(true)) {
        auto *e = new QEvent(kMidiInputEvent);
        HandOverRelease(e);
        QCoreApplication::postEvent(this, e);
    }
}

bool TMidiInput::event(QEvent *e) {
    HandOverAcquire(e);
    if (e->type() != kMidiInputEvent)
        return QObject::event(e);
    // Cleared first: an event queued while the handler runs announces itself anew.
    Announced_ = false;
    // What the handler left is announced again, behind what the window has pending meanwhile; also
    // when the handler failed.
    const auto again = qScopeGuard([this] {
        if ((IsOpen() || Wanted_) && QueuedCount() > 0)
            Announce();
    });
    // A device that went away leaves its events to be taken while the input is wanted.
    if (IsOpen() || Wanted_)
        emit OnMidiInput();
    return true;
}

std::uint64_t TMidiInput::ElapsedUs(std::int64_t timeNs) {
    // A frame time of JACK may lie a moment before the start that let the message in.
    std::uint64_t us = static_cast<std::uint64_t>(std::max<std::int64_t>(timeNs - StartNs_.load(), 0) / 1000);
    // One input's times never go back, also across a device opened anew with a clock of its own.
    std::uint64_t last = LastUs_.load();
    while (us > last && !LastUs_.compare_exchange_weak(last, us)) {
    }
    return std::max(us, last);
}

void TMidiInput::IntakeGap(const TPortGap &gap, std::int64_t timeNs) {
    if (!Started_)
        return;
    const auto cycles = [&](TGapKind kind, std::atomic<std::size_t> &count, std::atomic<std::int64_t> &ns) {
        count += gap.Count;
        ns += gap.SpanNs;
        Enqueue(TMyMidiEvent::Gap(kind, gap.Count,
                                  static_cast<std::uint64_t>(std::max<std::int64_t>(gap.SpanNs, 0)) / 1000,
                                  ElapsedUs(timeNs)),
                true);
    };
    if (gap.Kind == TPortGap::MissedCycles) {
        cycles(TGapKind::MissedCycles, MissedCycles_, MissedNs_);
    } else if (gap.Kind == TPortGap::Skipped) {
        cycles(TGapKind::Skipped, SkippedCycles_, SkippedNs_);
    } else if (gap.Kind == TPortGap::MayHaveMissed) {
        cycles(TGapKind::MayHaveMissed, MayHaveCycles_, MayHaveNs_);
    } else {
        // Counted by the port's Lost(); marked here.
        Enqueue(TMyMidiEvent::Gap(TGapKind::Dropped, gap.Count, 0, ElapsedUs(timeNs)), true);
    }
}

void TMidiInput::Intake(const std::uint8_t *bytes, std::size_t count, std::int64_t timeNs) {
    if (count == 0 || !Started_)
        return;
    const std::uint64_t elapsedUs = ElapsedUs(timeNs);
    // A message that does not begin with a status byte is the rest of a sysex the system
    // handed over in parts; it is delivered with the bytes it holds, like a faulty buffer.
    if (bytes[0] == 0xF0 || bytes[0] < 0x80) {
        SplitSysexIntoPieces(bytes, count, 0, [this, elapsedUs](TMyMidiEvent &&e) {
            e.SetTimeUs(elapsedUs);
            Enqueue(std::move(e), false);
        });
        return;
    }
    if (count == 1 && IsDroppedRealtime(bytes[0]))
        return;
    TMyMidiEvent e = TMyMidiEvent::Short(bytes[0], count > 1 ? bytes[1] : 0, count > 2 ? bytes[2] : 0);
    e.SetTimeUs(elapsedUs);
    Enqueue(std::move(e), false);
}

void TMidiInput::Enqueue(TMyMidiEvent &&event, bool gap) {
    {
        std::lock_guard lock(QueueLock_);
        const std::size_t bytes = QueuedBytesOf(event);
        // A gap is never dropped: it is what shows the loss. Next to one of its kind it joins it,
        // so a stretch of losses costs one entry.
        if (gap) {
            if (!Queue_.empty() && Queue_.back().GapKind == event.GapKind &&
                event.GapKind != TGapKind::Unavailable) {
                TMyMidiEvent &last = Queue_.back();
                last.GapCount += event.GapCount;
                last.GapSpanUs += event.GapSpanUs;
                return;
            }
        } else if (QueueBytes_ + bytes > QueueLimitBytes) {
            ++Dropped_;
            ++PendingDropped_;
            return;
        }
        // The drops at the bound are marked where they happened: before the next event taken in.
        if (PendingDropped_ > 0 && !gap) {
            Queue_.push_back(TMyMidiEvent::Gap(TGapKind::Dropped, PendingDropped_, 0, event.TimeStampUs));
            QueueBytes_ += sizeof(TMyMidiEvent);
            PendingDropped_ = 0;
        }
        Queue_.push_back(std::move(event));
        QueueBytes_ += bytes;
    }
    Announce();
}
