// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One slot sheet: the last patch settings of a slot, the voices granted to it, its four morph
// knobs, and the two wiring areas under a divider that can follow the patch's divider position.

#include "WireBox.h"

#include <QEvent>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollArea;
class QTimer;
class QToolButton;

class TDisplay;
class TKnob;
class TRadioGroup;

// The divider request a sheet posts to itself (the platform's first user message number).
constexpr int WM_DIVIDERPOSITION = 0x400;

struct TDividerMessage : QEvent {
    static QEvent::Type EventType(); // QEvent::User + WM_DIVIDERPOSITION
    TDividerMessage(std::intptr_t wParam, std::intptr_t lParam)
        : QEvent(EventType()), WParam(wParam), LParam(lParam) {}
    std::intptr_t WParam;
    std::intptr_t LParam;
};

// The divider bar between the two wiring areas: dragging it sets the height of the area above,
// keeping at least MinSize pixels on either side.
class TSplitter : public QWidget {
    Q_OBJECT
public:
    explicit TSplitter(QWidget *parent = nullptr);
    int MinSize = 1;
    std::function<void(int height)> OnMoved; // the new height of the area above

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int FGrab = -1; // where in the bar it was pressed; -1 while not dragging
};

// Holds the poly wiring area at the top at its own height, the divider under it and the common
// area filling the rest.
class TWireBoxesPanel : public QWidget {
    Q_OBJECT
public:
    TWireBoxesPanel(QWidget *top, TSplitter *splitter, QWidget *rest, QWidget *parent = nullptr);
    void SetTopHeight(int height);
    int TopHeight() const { return FTopHeight; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Realign();
    QWidget *FTop, *FRest;
    TSplitter *FSplitter;
    int FTopHeight = 67;
};

class TFramePatchSettings : public QWidget {
    Q_OBJECT
public:
    explicit TFramePatchSettings(QWidget *parent = nullptr);

    void SetKeyboardRangeMin(std::uint8_t value);
    void SetKeyboardRangeMax(std::uint8_t value);
    void SetVelocityRangeMin(std::uint8_t value);
    void SetVelocityRangeMax(std::uint8_t value);
    void SetBendRange(std::uint8_t value);
    void SetPortamentoTime(std::uint8_t value);
    void SetPortamentoMode(std::uint8_t value);  // 0 "Normal", 1 "Auto", anything else leaves it
    void SetVoicesRequested(std::uint8_t value); // shown plus one
    void SetPedalMode(std::uint8_t value);       // selects item 1 - value: 1 "Sustain", 0 "On/Off"
    void SetOctaveShift(std::uint8_t value);     // 0 "-2" .. 4 "+2"; larger values select "+2"
    void SetVoiceRetrigPoly(std::uint8_t value);
    void SetVoiceRetrigCommon(std::uint8_t value);
    void SetVoicesGranted(std::uint8_t value);
    // Shows the position; with "Divider auto" ticked also posts the divider request to itself.
    void SetDividerBarPosition(std::uint16_t value);
    void SetCableRed(std::uint8_t value); // the colour buttons are down when the value is 1
    void SetCableBlue(std::uint8_t value);
    void SetCableYellow(std::uint8_t value);
    void SetCableGray(std::uint8_t value);
    void SetCableGreen(std::uint8_t value);
    void SetCablePurple(std::uint8_t value);
    void SetCableWhite(std::uint8_t value);
    // Section 2 (morph), module 1, parameters 0..3 turn Knob1..Knob4; anything else is ignored.
    void SetMorphKnob(std::uint8_t section, std::uint8_t module, std::uint8_t parameter, std::uint8_t value);

    // Empties the edit boxes; labels, buttons, selections, ticks and knobs stay.
    void ClearEdits();

    // The height the divider timer gives WireBoxPoly.
    int PendingDividerHeight = 0;
    // Handler of the divider request: the position clamped to the wiring panel, less the divider.
    void WMDividerPosition(const TDividerMessage &message);
    // Every 100 ms: gives WireBoxPoly the pending height.
    void TimerDividerTimer();

    QFrame *PanelMain;
    QGroupBox *GroupBoxVoices;
    QLineEdit *EditVoicesRequested;
    QLabel *LabelVoicesGranted;
    QGroupBox *GroupBoxVelocityRange;
    QLineEdit *EditVelocityRangeMax, *EditVelocityRangeMin;
    QGroupBox *GroupBoxKeyboardRange;
    QLineEdit *EditKeyboardRangeMax, *EditKeyboardRangeMin;
    QGroupBox *GroupBoxMorphKnobs;
    std::array<TKnob *, 4> Knobs;       // Knob1 .. Knob4
    std::array<TDisplay *, 4> Displays; // Display1 .. Display4
    TRadioGroup *RadioGroupPedalMode;
    QGroupBox *GroupBoxBendRange;
    QLabel *LabelBendRangeSemitones;
    QGroupBox *GroupBoxPortamento;
    QRadioButton *RadioButtonPortamentoNormal, *RadioButtonPortamentoAuto;
    QLineEdit *EditPortamentoTime;
    TRadioGroup *RadioGroupOctaveShift;
    QGroupBox *GroupBoxVoiceRetrig;
    QCheckBox *CheckBoxVoiceRetrigPoly, *CheckBoxVoiceRetrigCommon;
    QToolButton *SpeedButtonRed, *SpeedButtonBlue, *SpeedButtonYellow, *SpeedButtonGray, *SpeedButtonGreen,
        *SpeedButtonPurple, *SpeedButtonWhite;
    QLabel *LabelDividerBarPosition;
    QCheckBox *CheckBoxDividerAuto;
    TWireBoxesPanel *PanelWireBoxes; // WireBoxPoly, SplitterCommonPoly, WireBoxCommon from the top
    TWireBox *WireBoxPoly;
    TSplitter *SplitterCommonPoly;
    TWireBox *WireBoxCommon;
    QTimer *TimerDivider;

    // Room for every control and the divider: a page smaller than this scrolls.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *e) override;

private:
    int FControlsRight = 0; // right edge of the rightmost control on PanelMain
    TDividerMessage *PostedDivider_ = nullptr; // posted and not yet handled (the queue owns it)
};
