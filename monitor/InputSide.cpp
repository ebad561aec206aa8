// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputSide.h"

#include "ErrorReport.h"
#include "Indicator.h"
#include "MidiBackend.h" // SteadyMs
#include "MidiInput.h"
#include "ViewsCommon.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace {
constexpr auto kLedTime = std::chrono::milliseconds(250);
// "not available" in amber: apart from the red of a loss, and from the plain name of a working input.
const QColor kUnavailableColour(0xA0, 0x50, 0x00);

} // namespace

// Opens and starts, or stops and closes; the input is closed afterwards also when stopping raised.
// What had arrived when it stopped is taken before it closes: the queue goes with the close.
void TInputSide::SwitchInput(bool flag) {
    TMidiInput &input = *Parts.Input;
    if (flag == Open_)
        return;
    if (flag) {
        input.OpenInput();
        input.StartInput();
        Open_ = true;
        return;
    }
    const auto close = qScopeGuard([&] {
        input.CloseInput();
        Open_ = false;
    });
    input.StopInput();
    if (TakeAllBeforeClose)
        TakeAllBeforeClose();
}

TInputSide::TInputSide(std::uint8_t sourceIndex, const TParts &parts, QObject *parent)
    : QObject(parent), SourceIndex(sourceIndex), Parts(parts), TimerInputCheck(new QTimer(this)) {
    TimerInputCheck->setInterval(1000);
    connect(TimerInputCheck, &QTimer::timeout, this, [this] { Guarded([this] { InputCheckTimer(); }); });
}

void TInputSide::SetOpen(bool flag) {
    const auto update = qScopeGuard([this] { UpdateState(); });
    // An input opened anew counts its losses from zero: the shown count goes on from there.
    if (flag && !Open_)
        Lost_.Seen = Lost_.SeenCycles = Lost_.SeenMayCycles = 0, Lost_.SeenNs = Lost_.SeenMayNs = 0;
    SwitchInput(flag);
}

void TInputSide::SetName(const QString &name) {
    try {
        const bool wasOpen = Open_;
        if (wasOpen)
            SwitchInput(false);
        Parts.Input->SetProductName(name.toStdString());
        if (wasOpen)
            SwitchInput(true);
        Name_ = name;
    } catch (...) {
        // Choosing a device is quiet: the old name stays and the input stays closed.
    }
    UpdateState();
}

bool TInputSide::TakeNextEvent(TMyMidiEvent &event) {
    return Parts.Input->TakeNextEvent(event);
}

// Restarting the lamp's timer for every event of a flood costs more than the rest of the lamp:
// the timer is started by the first event and, when it fires, waits out what is left of the
// 250 ms since the last one.
void TInputSide::FlashLed() {
    LastFlash_ = std::chrono::steady_clock::now();
    if (!Parts.TimerLed->isActive())
        Parts.TimerLed->start(static_cast<int>(kLedTime.count()));
    Parts.Lamp->SetActive(true);
}

void TInputSide::LedTimer() {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        kLedTime - (std::chrono::steady_clock::now() - LastFlash_));
    if (left.count() > 0) {
        Parts.TimerLed->start(static_cast<int>(left.count()));
        return;
    }
    Parts.Lamp->SetActive(false);
    Parts.TimerLed->stop();
}

void TInputSide::CheckLoss() {
    const TMidiInput &input = *Parts.Input;
    const std::size_t dropped = input.DroppedCount();
    const std::size_t cycles = input.MissedCycles();
    const std::int64_t missedNs = input.MissedNs();
    const std::size_t may = input.MayHaveMissedCycles();
    const std::int64_t mayNs = input.MayHaveMissedNs();
    if (dropped == Lost_.Seen && cycles == Lost_.SeenCycles && may == Lost_.SeenMayCycles)
        return;
    const std::int64_t now = SteadyMs();
    // A loss begins after a second without one; the debug log notes each beginning.
    const bool begins = !LossShown() || Lost_.LastGrowthMs < 0 || now - Lost_.LastGrowthMs > 1000;
    Lost_.Shown += dropped >= Lost_.Seen ? dropped - Lost_.Seen : dropped;
    Lost_.Cycles += cycles >= Lost_.SeenCycles ? cycles - Lost_.SeenCycles : cycles;
    Lost_.CyclesNs += missedNs >= Lost_.SeenNs ? missedNs - Lost_.SeenNs : missedNs;
    Lost_.MayCycles += may >= Lost_.SeenMayCycles ? may - Lost_.SeenMayCycles : may;
    Lost_.MayNs += mayNs >= Lost_.SeenMayNs ? mayNs - Lost_.SeenMayNs : mayNs;
    Lost_.SeenMayCycles = may;
    Lost_.SeenMayNs = mayNs;
    Lost_.Seen = dropped;
    Lost_.SeenCycles = cycles;
    Lost_.SeenNs = missedNs;
    Lost_.LastGrowthMs = now;
    if (begins && DebugLogLine) {
        QString line = QStringLiteral("%1 input: events lost, %2 so far").arg(SideName()).arg(Lost_.Shown);
        if (Lost_.Cycles > 0)
            line += QStringLiteral(", and %1 JACK cycles missed (%2 ms)")
                        .arg(Lost_.Cycles)
                        .arg(static_cast<double>(Lost_.CyclesNs) / 1e6, 0, 'f', 1);
        try {
            DebugLogLine(line); // the debug log is a trace; it never stops the capture
        } catch (...) {
        }
    }
    // Only the loss label: asking the MIDI system whether the device is still there would put that
    // work on every message of an overload.
    UpdateLossLabel();
}

void TInputSide::ClearLoss() {
    Lost_.Shown = 0;
    Lost_.Cycles = 0;
    Lost_.CyclesNs = 0;
    Lost_.MayCycles = 0;
    Lost_.MayNs = 0;
    Lost_.LastGrowthMs = -1;
}

void TInputSide::UpdateLossLabel() {
    if (Detached_)
        return;
    QLabel *lost = Parts.LostLabel;
    if (!LossShown()) {
        lost->hide();
        return;
    }
    // A count too long for the room is given in thousands or millions, the exact one in the tip.
    const std::size_t n = Lost_.Shown;
    const auto count = [](std::size_t v, std::size_t unit, const char *suffix) {
        return unit == 1 ? QString::number(v) : QString::number(v / unit) + QLatin1String(suffix);
    };
    const QString cycles = Lost_.Cycles == 0   ? QString()
                           : Lost_.Cycles == 1 ? QStringLiteral("1 cycle")
                                               : QStringLiteral("%1 cycles").arg(Lost_.Cycles);
    const auto form = [&](const QString &events, bool word) {
        QString t = word ? QStringLiteral("lost ") : QString();
        if (n > 0 || cycles.isEmpty())
            t += events;
        if (!cycles.isEmpty())
            t += (n > 0 ? QStringLiteral(" + ") : QString()) + cycles;
        return t;
    };
    QString forms[] = {form(count(n, 1, ""), true), form(count(n, 1000, "k"), true),
                       form(count(n, 1000, "k"), false), form(count(n, 1000000, "M"), false)};
    // Cycles the input cannot tell lost or skipped by the whole graph: not counted as lost.
    const bool definite = n > 0 || Lost_.Cycles > 0;
    if (Lost_.MayCycles > 0) {
        const QString may = Lost_.MayCycles == 1 ? QStringLiteral("may have lost 1 cycle")
                                                 : QStringLiteral("may have lost %1 cycles").arg(Lost_.MayCycles);
        // Where the room is short the definite loss keeps its words and the rest is "+N?".
        const QString shortMay = QStringLiteral("+%1?").arg(Lost_.MayCycles);
        if (definite) {
            const QString first = forms[0];
            forms[0] = first + QStringLiteral(", ") + may;
            forms[1] = first + QLatin1Char(' ') + shortMay;
            forms[2] = form(count(n, 1000, "k"), true) + QLatin1Char(' ') + shortMay;
            forms[3] = form(count(n, 1000000, "M"), false) + QLatin1Char(' ') + shortMay;
        } else {
            forms[0] = forms[1] = may;
            forms[2] = forms[3] = QStringLiteral("may have lost %1").arg(Lost_.MayCycles);
        }
    }
    lost->setStyleSheet(definite ? QStringLiteral("color: #d00000;") : QStringLiteral("color: #b05a00;"));
    QString text = forms[0];
    for (int i = 0; i < 4 && !FitsRoom(lost, forms[i]); ++i)
        text = forms[std::min(i + 1, 3)];
    lost->setText(text);
    lost->adjustSize();
    QStringList tip;
    if (n > 0)
        tip << QStringLiteral("%1 events of the %2 input were dropped: they came faster than the window "
                              "could take them and the input's queue of %3 MiB was full.")
                   .arg(n)
                   .arg(SideName())
                   .arg(TMidiInput::QueueLimitBytes >> 20);
    if (Lost_.Cycles > 0)
        tip << QStringLiteral("%1 JACK cycles (%2 ms) passed without the %3 input: the machine held it up, "
                              "and what the sender sent in them never arrived.")
                   .arg(Lost_.Cycles)
                   .arg(static_cast<double>(Lost_.CyclesNs) / 1e6, 0, 'f', 1)
                   .arg(SideName());
    if (Lost_.MayCycles > 0)
        tip << QStringLiteral("%1 JACK cycles (%2 ms) passed without the %3 input where it cannot tell "
                              "whether the whole graph skipped them (then nothing was lost) or only the "
                              "input missed them.")
                   .arg(Lost_.MayCycles)
                   .arg(static_cast<double>(Lost_.MayNs) / 1e6, 0, 'f', 1)
                   .arg(SideName());
    tip << QStringLiteral("The rows mark each place as a gap. Clear resets the count.");
    lost->setToolTip(tip.join(QLatin1Char(' ')));
    lost->show();
}

bool TInputSide::FitsRoom(const QLabel *label, const QString &text) const {
    return LabelRoom_ <= 0 ||
           label->fontMetrics().horizontalAdvance(text) + 2 * label->margin() <= LabelRoom_;
}

void TInputSide::SetLabelRoom(int width) {
    if (width == LabelRoom_)
        return;
    LabelRoom_ = width;
    UpdateState();
}

void TInputSide::InputCheckTimer() {
    if (Detached_)
        return;
    // Opening again costs the systems a client each time, so it is tried every third tick; a
    // device that went away is noticed at the next one.
    const bool retry = ++InputChecks_ % 3 == 1;
    if (Open_ && Parts.Input->IsUnavailable()) {
        Parts.Input->NoteUnavailable();
        if (retry)
            Parts.Input->Reopen();
    }
    CheckLoss();
    UpdateState();
}

void TInputSide::UpdateState() {
    if (Detached_)
        return;
    const QString side = SideName();
    const bool unavailable = Open_ && Parts.Input->IsUnavailable();
    // Where the user looks first: an input without a device says so beside its lamp, since
    // starting the monitor then opens nothing.
    QString text = side;
    if (Name_.isEmpty())
        text = FitsRoom(Parts.Label, side + QStringLiteral(" no input")) ? side + QStringLiteral(" no input")
                                                                         : side + QStringLiteral(" \u2013");
    else if (unavailable)
        text = FitsRoom(Parts.Label, side + QStringLiteral(" not available"))
                   ? side + QStringLiteral(" not available")
                   : side + QStringLiteral(" n/a"); // the tooltip says it in full
    views::ShowText(Parts.Label, text, true);
    const QColor colour =
        unavailable ? kUnavailableColour : QApplication::palette(Parts.Label).color(QPalette::WindowText);
    if (Parts.Label->palette().color(QPalette::WindowText) != colour) {
        QPalette p = Parts.Label->palette();
        p.setColor(QPalette::WindowText, colour);
        Parts.Label->setPalette(p);
    }
    QString tip;
    if (Name_.isEmpty())
        tip = QStringLiteral("no device chosen: Options \u2192 Midi\u2026");
    else if (unavailable)
        tip = QStringLiteral("%1 input \"%2\" is not available: the device cannot be opened or went "
                             "away. Korvane opens it again as soon as it is back.")
                  .arg(side, Name_);
    else
        tip = QStringLiteral("%1 input: %2").arg(side, Name_);
    Parts.Label->setToolTip(tip);
    UpdateLossLabel();
    if (Open_ && !TimerInputCheck->isActive())
        TimerInputCheck->start();
    else if (!Open_)
        TimerInputCheck->stop();
}
