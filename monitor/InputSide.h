// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One side of the monitor: a MIDI input with its lamp, its label ("nm", "nm not available") and
// its "lost N" label. The side opens and names its input, takes its events, lights its lamp, counts
// what the input dropped and looks after a device that went away. The window has two: the
// synthesizer's (SourceIndex 1, "nm") and the PC editor's (SourceIndex 0, "pc").

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QTimer;
class TIndicator;
class TMidiInput;
struct TMyMidiEvent;

class TInputSide : public QObject {
public:
    // The window's controls of this side; the side works them, the window places them.
    struct TParts {
        TMidiInput *Input = nullptr;
        TIndicator *Lamp = nullptr;
        QTimer *TimerLed = nullptr; // single shot; its timeout goes to LedTimer
        QLabel *Label = nullptr;
        QLabel *LostLabel = nullptr;
    };

    TInputSide(std::uint8_t sourceIndex, const TParts &parts, QObject *parent = nullptr);

    const std::uint8_t SourceIndex;
    const TParts Parts;
    // Asks again every second whether an open input's device is there, and opens it again when
    // it is back. Runs while the input is open.
    QTimer *const TimerInputCheck;
    // Called with a line for the debug log when a loss begins (a trace: it may throw, it is ignored).
    std::function<void(const QString &line)> DebugLogLine;
    // Called when the input has stopped and before it closes, to take every event it had received
    // (TakeNextEvent until false): closing discards the queue.
    std::function<void()> TakeAllBeforeClose;

    QString SideName() const { return SourceIndex == 1 ? QStringLiteral("nm") : QStringLiteral("pc"); }
    // The product name last set successfully; "" means none.
    const QString &Name() const { return Name_; }
    // The program has opened and started the input.
    bool Open() const { return Open_; }

    // Opens and starts, or stops and closes, the input; nothing when flag equals Open(). The
    // labels follow, also when a step raised.
    void SetOpen(bool flag);
    // Chooses the input's device by product name, closing and opening again around it when open.
    // Quiet: an error leaves the old name and the input closed.
    void SetName(const QString &name);

    // Moves the oldest event of the input into event; false when none is queued.
    bool TakeNextEvent(TMyMidiEvent &event);
    // Shows a loss that grew since the last look (the reader calls it after taking events).
    void CheckLoss();

    // The lamp stays lit until 250 ms after the last event.
    void FlashLed();
    void LedTimer();

    // Events the input dropped, and JACK cycles it missed, since the last ClearLoss.
    std::size_t LostCount() const { return Lost_.Shown; }
    std::size_t LostCycles() const { return Lost_.Cycles; }
    // JACK cycles that passed without the input where it cannot tell whether the graph skipped them
    // too (then nothing was lost): shown apart, as "may have lost".
    std::size_t MayHaveLostCycles() const { return Lost_.MayCycles; }
    bool LossShown() const { return Lost_.Shown > 0 || Lost_.Cycles > 0 || Lost_.MayCycles > 0; }
    void ClearLoss();

    // The labels and tips after a change of the input; starts or stops the checks.
    void UpdateState();
    void InputCheckTimer();

    // How wide the labels may be before they reach what stands to their right; a state or count
    // that does not fit shows in a short form, the full text stays in the tooltip. 0: no limit.
    void SetLabelRoom(int width);

    // The window is going: nothing more is shown.
    void Detach() { Detached_ = true; }

private:
    void SwitchInput(bool flag);
    void UpdateLossLabel();
    bool FitsRoom(const QLabel *label, const QString &text) const;

    QString Name_;
    bool Open_ = false;
    bool Detached_ = false;
    int LabelRoom_ = 0;
    int InputChecks_ = 0;
    std::chrono::steady_clock::time_point LastFlash_;
    struct {
        std::size_t Shown = 0;     // events counted since ClearLoss
        std::size_t Cycles = 0;    // missed cycles counted since ClearLoss
        std::int64_t CyclesNs = 0; // and the time they spanned
        std::size_t Seen = 0;      // the input's own counts when last looked at
        std::size_t SeenCycles = 0;
        std::size_t MayCycles = 0, SeenMayCycles = 0; // may have been lost (see MayHaveLostCycles)
        std::int64_t MayNs = 0, SeenMayNs = 0;
        std::int64_t SeenNs = 0;
        std::int64_t LastGrowthMs = -1; // when a count last grew (steady clock)
    } Lost_;
};
