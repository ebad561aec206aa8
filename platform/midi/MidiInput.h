// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMidiInput: one MIDI input chosen by product name. Events are queued on the device's thread
// and announced on the UI thread by OnMidiInput; its handler takes what is queued.

#include "MidiBackend.h"
#include "MidiEvent.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The device list for the MIDI dialog (default backend). Errors of the system are not raised
// here: an unreadable list is an empty one.
// One listing of all product names in device order: use it to show the list, since a device
// that comes or goes between separate calls would shift the numbers.
std::vector<std::string> MidiInputProductNames();
int MidiInputDeviceCount();
// Korvane's own port of each MIDI system present (OwnPortName), in device order.
std::vector<std::string> MidiInputOwnPortNames();
std::string MidiInputProductName(int device); // "" for a number out of range

class TMidiInput : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t SysexBufferSize = 4096;
    // The queue grows for bursts while the window is busy, up to this many bytes (QueuedBytesOf
    // each event); an event that would pass it is dropped and counted. 16 MiB hold about ten
    // seconds of two floods at 30,000 short messages per second, or 4,000 sysex pieces of 4 KB.
    static constexpr std::size_t QueueLimitBytes = std::size_t{16} << 20;
    static std::size_t QueuedBytesOf(const TMyMidiEvent &e) {
        return sizeof(TMyMidiEvent) + e.SysexBytes.size();
    }

    explicit TMidiInput(QObject *parent = nullptr, std::shared_ptr<IMidiBackend> backend = nullptr);
    ~TMidiInput() override;

    // Selects the first device with exactly this name. An unknown or empty name keeps the
    // previous choice; no device at all, or a failure to list them, raises EMidiInputError.
    // An own-port name (OwnPortName) is taken as it is: the system may come later.
    // Only while closed (raises otherwise).
    void SetProductName(const std::string &name);
    const std::string &ProductName() const { return ProductName_; }
    // The names this input's own port takes in any system, e.g. "Korvane nm" and "nm in". Under
    // JACK a device is read through a port of the same client named after the side: "nm device".
    void SetOwnPortNames(std::string clientName, std::string portName);

    // Quiet: a missing or busy device leaves the input closed. Korvane's own JACK port kept by the
    // last CloseInput is taken up again, with the connections others made to it.
    void OpenInput();
    void StartInput(); // raises EMidiInputError on refusal (and closes again); nothing when closed
    // Takes no new events. What the device layer had received by then (under JACK, what its ring
    // holds) is queued before it returns, and stays queued: the owner takes it (TakeNextEvent
    // until false) before CloseInput, so nothing received before Stop is lost. Nothing when closed.
    void StopInput();
    // Discards the queue and pending notifications; nothing when closed. Korvane's own JACK port
    // is not closed but kept, registered and connected, taking nothing, for the next OpenInput on
    // the same names; a device's port is closed.
    void CloseInput();
    bool IsOpen() const { return Port_ != nullptr; }
    bool IsStarted() const { return Started_.load(); }
    // Opened (or asked to open), not closed since, yet without a living device: it could not be
    // opened or went away.
    bool IsUnavailable() const;
    // For an unavailable input: drops a device that went away and tries again to open and start
    // it, by the last name asked for. Quiet; true when the input is available again. The time it
    // was not available is then queued as a gap, before anything the device sends.
    bool Reopen();
    // Notes when the input was first seen unavailable (its owner looks regularly), for the gap.
    void NoteUnavailable();
    // The steady clock (ns since its epoch) at which the current start began; event times count
    // from here.
    std::int64_t StartedAtNs() const { return StartNs_.load(); }

    // Oldest queued event, owned by the caller; nullptr when the queue is empty.
    std::unique_ptr<TMyMidiEvent> TakeNextEvent();
    // The same into an event of the caller's (no allocation); false when the queue is empty.
    bool TakeNextEvent(TMyMidiEvent &event);
    std::size_t QueuedCount() const;
    std::size_t QueuedBytes() const;
    // Events lost since the input was opened: dropped at the queue's bound, or lost by the device
    // layer before they reached the queue. Each loss is also queued as a gap event where it
    // happened (a drop at the bound before the next event the queue takes).
    std::size_t DroppedCount() const;
    // JACK cycles the device layer did not run in since the input was opened, and the time they
    // spanned: their messages never arrived.
    std::size_t MissedCycles() const;
    std::int64_t MissedNs() const;
    // JACK cycles the whole graph or the server skipped since the input was opened: no loss.
    std::size_t SkippedCycles() const { return SkippedCycles_.load(); }
    std::int64_t SkippedNs() const { return SkippedNs_.load(); }
    // JACK cycles that were missed or skipped, the device layer could not tell which: messages
    // may have been lost in them.
    std::size_t MayHaveMissedCycles() const { return MayHaveCycles_.load(); }
    std::int64_t MayHaveMissedNs() const { return MayHaveNs_.load(); }

signals:
    // Once per wake-up of the UI thread while events are queued: the handler takes as many as it
    // likes, and when some remain after it returns, the input announces itself again (after the
    // window's other pending events).
    void OnMidiInput();

protected:
    bool event(QEvent *e) override;

private:
    void Intake(const std::uint8_t *bytes, std::size_t count, std::int64_t timeNs); // device thread
    void IntakeGap(const TPortGap &gap, std::int64_t timeNs);                       // device thread
    void Enqueue(TMyMidiEvent &&event, bool gap); // device thread; also the UI thread for a gap
    std::uint64_t ElapsedUs(std::int64_t timeNs); // since the start, never less than the last
    void Announce();                              // posts the notification unless one is pending
    void OpenPort();                              // quiet
    std::string PortKey() const;

    std::shared_ptr<IMidiBackend> Backend_;
    std::string ProductName_;
    std::string AskedName_; // last name asked for, though no device had it then
    std::string OwnClientName_ = "Korvane", OwnPortName_ = "in", DevicePortName_ = "device";
    bool Wanted_ = false;      // OpenInput called, CloseInput not since
    bool StartWanted_ = false; // StartInput called, StopInput not since
    std::unique_ptr<IMidiPort> Port_;
    std::atomic<bool> Started_{false};
    std::atomic<std::int64_t> StartNs_{0};
    std::atomic<std::uint64_t> LastUs_{0}; // the latest time given to an event since the start
    std::atomic<std::size_t> Dropped_{0};
    std::size_t PendingDropped_ = 0; // dropped at the bound, not yet marked (under QueueLock_)
    std::atomic<std::size_t> MissedCycles_{0}, SkippedCycles_{0}, MayHaveCycles_{0};
    std::atomic<std::int64_t> MissedNs_{0}, SkippedNs_{0}, MayHaveNs_{0};
    std::size_t PortLostBase_ = 0; // what a kept port had lost before it was opened again
    // Korvane's own port kept by CloseInput, and the names it was opened under.
    std::unique_ptr<IMidiPort> Kept_;
    std::string KeptKey_;
    std::int64_t UnavailableSinceNs_ = 0; // first seen unavailable; 0 while available
    std::size_t LostByGonePorts_ = 0;     // what ports replaced by Reopen had lost
    std::atomic<bool> Announced_{false};  // a notification is posted and not yet delivered
    mutable std::mutex QueueLock_;
    std::deque<TMyMidiEvent> Queue_;
    std::size_t QueueBytes_ = 0;
};
