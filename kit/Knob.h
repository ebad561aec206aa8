// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rotary knob with its two step buttons (TClicker) and its default lamp (TSetter).

#include "ClassRegistry.h"
#include "Component.h"
#include "Indicator.h"

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <functional>

class QTimer;
class TDisplay;
class TKnob;

using TOnValueChange = std::function<void(TKnob *aSender, int aValue)>;

// A small flat step button that repeats while its left button is held: first after 200 ms, then
// every 100 ms, and every 50 ms from the 22nd tick on.
// A knob's two clickers are made by its constructor and never written with it.
class TClicker : public QAbstractButton, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TClicker)
public:
    explicit TClicker(QWidget *parent = nullptr);
    ~TClicker() override;

    std::function<void()> OnClick; // the bound click handler

    // The click: the bound handler, then the keyboard focus goes to the parent.
    virtual void Click();
    // One tick of the repeat timer (public so that the repeat schedule can be driven directly).
    void RepeatTick();

    void SetGlyph(const QPixmap &glyph);
    const QPixmap &Glyph() const { return FGlyph; }
    bool FocusLook() const { return FFocusLook; }
    void SetFocusLook(bool value);
    bool MouseOver() const { return FMouseOver; }
    bool AutoRepeat() const { return FAutoRepeat; }
    bool RepeatArmed() const { return FRepeatArmed; }
    int RepeatCount() const { return FRepeatCount; }
    QTimer *RepeatTimer() const { return FRepeatTimer; } // nullptr until the first press
    bool HoldsCapture() const { return FCaptured; }      // the left button pressed here is still down
    int PaintCount() const { return FPaintCount; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void SetMouseOver(bool value);

    QTimer *FRepeatTimer = nullptr;
    int FRepeatCount = 0;
    bool FAutoRepeat = true;
    bool FRepeatArmed = false;
    bool FFocusLook = false;
    bool FMouseOver = false;
    bool FCaptured = false;
    QPixmap FGlyph;
    int FPaintCount = 0;
};

class TSetter;

// An integer on a 270-degree dial: MinValue at the lower left, MaxValue at the lower right.
class TKnob : public QWidget, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TKnob)
public:
    explicit TKnob(QWidget *parent = nullptr);
    ~TKnob() override;

    int MinValue() const { return FMinValue; }
    void SetMinValue(int value);
    int MaxValue() const { return FMaxValue; }
    void SetMaxValue(int value);
    int Value() const { return FValue; }
    // Rounds to StepSize, clamps into the range, and on a change repaints and notifies the
    // display, OnValueChange and the setter. Throws EIntOverflow near the 32-bit limits (the value
    // then stays as it was).
    void SetValue(int value);
    int StepSize() const { return FStepSize; }
    void SetStepSize(int value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    QColor Color() const { return ColorToQColor(FColor); }
    void SetColor(const QColor &value) { SetColorValue(QColorToColor(value)); }
    TColor ColorValue() const { return FColor; }
    void SetColorValue(TColor value);
    TDisplay *Display() const { return FDisplay; }
    void SetDisplay(TDisplay *display);
    TSetter *Setter() const { return FSetter; }
    void SetSetter(TSetter *setter);
    const TOnValueChange &OnValueChange() const { return FOnValueChange; }
    void SetOnValueChange(TOnValueChange handler); // calls the new handler at once

    QString Hint() const { return toolTip(); }
    void SetHint(const QString &text) { setToolTip(text); }
    QString ValueText() const;
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool value) { setFocusPolicy(value ? Qt::StrongFocus : Qt::NoFocus); }

    TClicker *DecrementClicker() const { return FDecrementClicker; }
    TClicker *IncrementClicker() const { return FIncrementClicker; }
    bool Turning() const { return FTurning; }
    bool Hot() const { return FHot; }
    bool RegionPending() const { return FRegionPending; }
    QPoint KnobCentre() const { return CentreOf(width(), height()); }
    static QPoint CentreOf(int w, int h) { return {w / 2, (h - 3) / 2}; } // of a knob of that size
    const QPixmap &FaceImage() const { return FFaceImage.Picture; }

    void StepDown();
    void StepUp();
    void Loaded() override; // after the knob's properties were read from a stored form
    void UpdateOutline();   // shapes the window to the face when Transparent

    int PaintCount() const { return FPaintCount; }

    // Kit-wide turning state: only one knob can hold the mouse at a time.
    static QPoint TurnOrigin;
    static QPoint TurnVector;

    // How many wheel angle units make one step of the knob: one notch of a common wheel.
    static constexpr int WheelNotch = 120;

protected:
    struct Deferred {};
    // For derived knobs: builds the base without choosing the face; the derived constructor then
    // calls Construct(), so that its own ChooseFace is used.
    TKnob(QWidget *parent, Deferred);
    void Construct();

    // The turn's vector for the pointer at global: the tip's vector at the press plus how far the
    // pointer moved since, the press's own warp onto the tip left out.
    QPoint VectorFromPointer(QPointF global);
    virtual void BeginTurn();
    virtual void EndTurn(QPoint vector);
    virtual void Turn(QPoint vector);
    virtual void ChooseFace(); // kit picture 7 (29 x 32)
    void SetFace(int resourceNumber);
    void ValueChanged();

    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    friend class TClicker;
    friend class TSetter;

    // The value a turn's vector gives: the value at the press while the pointer is where it was
    // pressed, so that a click changes nothing.
    int TurnValue(QPoint vector) const;

    struct Face {
        QPixmap Picture, OpaquePicture;
    };

    int FMinValue = 0;
    int FMaxValue = 0;
    int FValue = 0;
    int FStepSize = 0;
    TOnValueChange FOnValueChange;
    TClicker *FDecrementClicker = nullptr;
    TClicker *FIncrementClicker = nullptr;
    bool FTurning = false;
    Face FFaceImage;
    bool FHot = false;
    bool FTransparent = false;
    TColor FColor = clWhite;
    TDisplay *FDisplay = nullptr;
    TSetter *FSetter = nullptr;
    bool FRegionPending = false;
    int FPaintCount = 0;
    // The turn in progress: where its pointer was grabbed and how far it has moved since.
    struct {
        QPoint Tip;            // the tip's vector from the centre at the press
        int StartValue = 0;    // the value at the press
        QPoint Pointer;        // where the pointer was last seen (global)
        QPoint Moved;          // how far it moved since the press
        QPoint WarpTarget;     // where the press put the pointer (global)
        bool WarpPending = false;
    } FTurn;
    int FWheelAngle = 0; // wheel angle units short of a whole notch
};

// The same knob with the smaller face (kit picture 8, 21 x 24).
class TSmallKnob : public TKnob {
    Q_OBJECT
    KORVANE_COMPONENT(TSmallKnob)
public:
    explicit TSmallKnob(QWidget *parent = nullptr);

protected:
    void ChooseFace() override;
};

// The default lamp of a knob: lit while the knob stands at DefaultValue; a click sets the knob
// back to it.
class TSetter : public TCustomIndicator {
    Q_OBJECT
    KORVANE_COMPONENT(TSetter)
public:
    explicit TSetter(QWidget *parent = nullptr);
    ~TSetter() override;

    int DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(int value);
    TKnob *LinkedKnob() const { return FLinkedKnob; }
    void ApplyDefault();

protected:
    void ChooseImages() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    friend class TKnob;
    int FDefaultValue = 64;
    TKnob *FLinkedKnob = nullptr;
    bool FPressed = false;
};
