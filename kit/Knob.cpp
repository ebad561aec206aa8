// SPDX-License-Identifier: GPL-3.0-or-later
#include "Knob.h"

#include "Display.h"
#include "KitGeometry.h"
#include "KitResources.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegion>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>

#include <map>
#include <tuple>

using namespace RoraviVe;

// The clicker is a speed button: it publishes the button's bounds only.
KORVANE_DEFINE_CLASS(TClicker, TControlClass(), [](TPropertyTable &) {})

// A knob's size always comes from its face, and its hint always holds the value text: neither is
// written. Its clickers are made by the constructor and are not written either.
KORVANE_DEFINE_CLASS(TKnob, TCustomControlClass(), [](TPropertyTable &t) {
    t.Never("Width");
    t.Never("Height");
    t.Never("Hint");
    t.Int("MinValue", &TKnob::MinValue, &TKnob::SetMinValue);
    t.Int("MaxValue", &TKnob::MaxValue, &TKnob::SetMaxValue);
    t.Int("Value", &TKnob::Value, &TKnob::SetValue);
    t.Int("StepSize", &TKnob::StepSize, &TKnob::SetStepSize);
    t.Bool("Transparent", &TKnob::Transparent, &TKnob::SetTransparent);
    t.Color("Color", &TKnob::ColorValue, &TKnob::SetColorValue, Default(TValue::Ident("clWindow")));
    t.Reference("Display", &TKnob::Display, &TKnob::SetDisplay);
    t.Reference("Setter", &TKnob::Setter, &TKnob::SetSetter);
    t.Ignore("OnValueChange");
})

KORVANE_DEFINE_CLASS(TSmallKnob, TKnob::StaticClass(), [](TPropertyTable &) {})

KORVANE_DEFINE_CLASS(TSetter, TCustomIndicator::StaticClass(), [](TPropertyTable &t) {
    t.Int("DefaultValue", &TSetter::DefaultValue, &TSetter::SetDefaultValue); // always written
})

// ---------------------------------------------------------------------------------------------
// TClicker

TClicker::TClicker(QWidget *parent) : QAbstractButton(parent), TComponent(this) {
    FAutoRepeat = true;
    setFocusPolicy(Qt::NoFocus);
    // The button's own click on release over it; the repeat timer adds the clicks while held.
    connect(this, &QAbstractButton::clicked, this, [this] { Click(); });
}

TClicker::~TClicker() = default;

void TClicker::Click() {
    if (OnClick)
        OnClick();
    if (QWidget *p = parentWidget())
        p->setFocus(Qt::OtherFocusReason);
}

void TClicker::RepeatTick() {
    if (FRepeatTimer)
        FRepeatTimer->setInterval(FRepeatCount > 20 ? 50 : 100);
    if (FRepeatArmed && FCaptured) {
        try {
            Click();
        } catch (...) {
            if (FRepeatTimer)
                FRepeatTimer->stop();
            throw;
        }
    }
    ++FRepeatCount;
}

void TClicker::SetGlyph(const QPixmap &glyph) {
    FGlyph = glyph;
    update();
}

void TClicker::SetFocusLook(bool value) {
    if (value == FFocusLook)
        return;
    FFocusLook = value;
    update();
}

void TClicker::paintEvent(QPaintEvent *) {
    ++FPaintCount;
    QPainter p(this);
    const int w = width(), h = height();
    const bool sunken = isDown();
    // Flat at rest; raised while its knob has the focus or the mouse is over it; sunken while pressed.
    if (sunken || FFocusLook || FMouseOver) {
        const QColor light(0xFF, 0xFF, 0xFF), dark(0x80, 0x80, 0x80);
        p.setPen(sunken ? dark : light);
        p.drawLine(0, 0, w - 1, 0);
        p.drawLine(0, 0, 0, h - 1);
        p.setPen(sunken ? light : dark);
        p.drawLine(0, h - 1, w - 1, h - 1);
        p.drawLine(w - 1, 0, w - 1, h - 1);
    }
    if (!FGlyph.isNull()) {
        const int shift = sunken ? 1 : 0;
        p.drawPixmap((w - FGlyph.width()) / 2 + shift, (h - FGlyph.height()) / 2 + shift, FGlyph);
    }
}

void TClicker::mousePressEvent(QMouseEvent *event) {
    QAbstractButton::mousePressEvent(event);
    event->accept(); // every button: a press here never reaches the knob's parent
    if (event->button() == Qt::LeftButton)
        FCaptured = true;
    if (FAutoRepeat) {
        FRepeatArmed = true;
        FRepeatCount = 0;
        if (!FRepeatTimer) {
            FRepeatTimer = new QTimer(this);
            connect(FRepeatTimer, &QTimer::timeout, this, &TClicker::RepeatTick);
        }
        FRepeatTimer->setInterval(200);
        FRepeatTimer->start();
    }
}

void TClicker::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        FCaptured = false;
    // Stop first: the button's own click below may raise an error.
    if (FRepeatTimer)
        FRepeatTimer->stop();
    QAbstractButton::mouseReleaseEvent(event);
    event->accept();
}

void TClicker::SetMouseOver(bool value) {
    FMouseOver = value;
    update();
    if (auto *knob = qobject_cast<TKnob *>(parentWidget())) {
        // Moving from the button onto the knob's own face keeps the knob hovered: Qt sends the
        // knob no new enter event then. Leaving the knob altogether also reaches the knob itself.
        knob->FHot = value || knob->underMouse();
        knob->UpdateOutline();
    }
}

void TClicker::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    SetMouseOver(true);
}

void TClicker::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    SetMouseOver(false);
}

// ---------------------------------------------------------------------------------------------
// TKnob

QPoint TKnob::TurnOrigin;
QPoint TKnob::TurnVector;

TKnob::TKnob(QWidget *parent) : QWidget(parent), TComponent(this) {
    Construct();
}

TKnob::TKnob(QWidget *parent, Deferred) : QWidget(parent), TComponent(this) {}

void TKnob::Construct() {
    ChooseFace();
    resize(FFaceImage.Picture.width(), FFaceImage.Picture.height());
    SetStepSize(1);
    SetMinValue(0);
    SetMaxValue(127);
    SetValue(64);
    const int w = width(), h = height();
    FDecrementClicker = Create<TClicker>(this, this);
    FDecrementClicker->SetStreamed(false);
    FDecrementClicker->setGeometry(0, h - 9, w / 2, 9);
    FDecrementClicker->SetGlyph(KitPicture(1));
    FDecrementClicker->OnClick = [this] { StepDown(); };
    FIncrementClicker = Create<TClicker>(this, this);
    FIncrementClicker->SetStreamed(false);
    FIncrementClicker->setGeometry(w / 2, h - 9, w / 2, 9);
    FIncrementClicker->SetGlyph(KitPicture(2));
    FIncrementClicker->OnClick = [this] { StepUp(); };
    SetTabStop(true);
    FColor = clWhite;
}

TKnob::~TKnob() {
    if (FSetter && FSetter->FLinkedKnob == this)
        FSetter->FLinkedKnob = nullptr;
    if (FDisplay)
        FDisplay->SetLinkedKnob(nullptr);
}

void TKnob::ChooseFace() {
    SetFace(7);
}

void TKnob::SetFace(int resourceNumber) {
    if (const TKitBitmap *b = KitBitmap(resourceNumber))
        FFaceImage = {b->Picture, b->OpaquePicture};
    else
        FFaceImage = {};
}

void TKnob::SetValue(int value) {
    if (FStepSize != 0)
        RoundToMultiple(value, FStepSize);
    Clamp(value, FMinValue, FMaxValue);
    if (value == FValue)
        return;
    FValue = value;
    SetHint(ValueText());
    update();
    ValueChanged();
}

void TKnob::SetMinValue(int value) {
    if (value == FMinValue)
        return;
    FMinValue = value;
    SetValue(FValue);
    update();
}

void TKnob::SetMaxValue(int value) {
    if (value == FMaxValue)
        return;
    FMaxValue = value;
    SetValue(FValue);
    update();
}

void TKnob::SetStepSize(int value) {
    if (value == FStepSize)
        return;
    FStepSize = value;
    update();
}

void TKnob::SetTransparent(bool value) {
    if (value == FTransparent)
        return;
    FTransparent = value;
    UpdateOutline();
}

void TKnob::SetColorValue(TColor value) {
    if (value == FColor)
        return;
    FColor = value;
    update();
}

void TKnob::SetDisplay(TDisplay *display) {
    // A display replaced here must not keep pointing at this knob.
    if (FDisplay && FDisplay != display && FDisplay->LinkedKnob() == this)
        FDisplay->SetLinkedKnob(nullptr);
    if (FDisplay && FDisplay != display)
        RemoveFreeNotification(FDisplay);
    FDisplay = display;
    if (!display)
        return;
    FreeNotification(display); // hear of it going, whoever owns it
    if (TKnob *other = display->LinkedKnob(); other && other != this)
        other->SetDisplay(nullptr);
    display->SetLinkedKnob(this);
    display->SetShownValue(FValue);
}

void TKnob::SetSetter(TSetter *setter) {
    if (setter == FSetter)
        return;
    if (FSetter) {
        FSetter->FLinkedKnob = nullptr;
        RemoveFreeNotification(FSetter);
    }
    // A setter serves one knob: take it away from the knob it served before.
    if (setter && setter->FLinkedKnob && setter->FLinkedKnob != this)
        setter->FLinkedKnob->SetSetter(nullptr);
    FSetter = setter;
    if (setter) {
        FreeNotification(setter); // hear of it going, whoever owns it
        setter->FLinkedKnob = this;
        ValueChanged();
    }
}

void TKnob::SetOnValueChange(TOnValueChange handler) {
    FOnValueChange = std::move(handler);
    if (FOnValueChange)
        FOnValueChange(this, FValue);
}

void TKnob::StepDown() {
    SetValue(CheckedSub(FValue, FStepSize));
}

void TKnob::StepUp() {
    SetValue(CheckedAdd(FValue, FStepSize));
}

QString TKnob::ValueText() const {
    return FDisplay ? FDisplay->Caption() : QString::number(FValue);
}

void TKnob::ValueChanged() {
    if (FDisplay)
        FDisplay->SetShownValue(FValue);
    if (FOnValueChange)
        FOnValueChange(this, FValue);
    if (FSetter)
        FSetter->SetActive(FValue == FSetter->DefaultValue());
}

void TKnob::Loaded() {
    TComponent::Loaded();
    ValueChanged();
    SetHint(ValueText());
    UpdateOutline();
}

namespace {
// The outline of a knob of a size: the round face, and the bars to the clickers below it (or, hot,
// the whole clicker row). Knobs share a few sizes, and stroking the bars is the dear part of making
// a knob: each outline is made once and shared (a region is shared, not copied).
QRegion KnobOutline(int w, int h, bool transparent, bool hot) {
    if (!transparent)
        return QRegion(0, 0, w, h);
    static std::map<std::tuple<int, int, bool>, QRegion> made;
    const auto key = std::make_tuple(w, h, hot);
    if (const auto it = made.find(key); it != made.end())
        return it->second;
    QRegion region(0, 0, w, h - 3, QRegion::Ellipse);
    if (hot) {
        region += QRegion(0, h - 9, w - 1, 9);
    } else {
        const QPoint c = TKnob::CentreOf(w, h);
        QPainterPath bars;
        bars.moveTo(c.x() - 1, c.y());
        bars.lineTo(1, h - 4);
        bars.moveTo(c.x(), c.y());
        bars.lineTo(w - 1, h - 4);
        QPainterPathStroker stroker;
        stroker.setWidth(3);
        stroker.setCapStyle(Qt::RoundCap);
        const QPainterPath area = stroker.createStroke(bars);
        for (const QPolygonF &poly : area.toFillPolygons())
            region += QRegion(poly.toPolygon(), Qt::WindingFill);
    }
    if (made.size() >= 64) // sizes set by hand, one after another: keep the few in use
        made.clear();
    made.emplace(key, region);
    return region;
}
} // namespace

void TKnob::UpdateOutline() {
    // Qt can shape a widget at any time; only a knob that is not placed yet waits for its first paint.
    if (!parentWidget()) {
        FRegionPending = true;
        return;
    }
    const bool overClicker = (FDecrementClicker && FDecrementClicker->MouseOver()) ||
                             (FIncrementClicker && FIncrementClicker->MouseOver());
    setMask(KnobOutline(width(), height(), FTransparent, hasFocus() || overClicker || FHot));
    update();
}

void TKnob::paintEvent(QPaintEvent *) {
    ++FPaintCount;
    if (FRegionPending) {
        FRegionPending = false;
        UpdateOutline();
    }
    QPainter p(this);
    if (!FTransparent) {
        p.fillRect(rect(), ColorToQColor(FColor));
        p.drawPixmap(0, 0, FFaceImage.Picture);
    } else {
        p.drawPixmap(0, 0, FFaceImage.OpaquePicture);
    }
    const QPoint c = KnobCentre();
    double a;
    try {
        a = AngleFromValue(FMinValue, FValue, FMaxValue);
    } catch (const EIntOverflow &) {
        // A range near the 32-bit limits: painting must not fail, so work it out in floating point.
        a = NormalizeAngle(270.0 * (double(FValue) - FMinValue) / (double(FMinValue) - FMaxValue) + 225);
    }
    p.setPen(QPen(hasFocus() ? QColor(0xFF, 0, 0) : QColor(0, 0, 0), 1));
    p.drawLine(PointOnCircle(c, a, 1), PointOnCircle(c, a, width() / 2 - 1));
}

void TKnob::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Up:
        FIncrementClicker->Click();
        event->accept();
        break;
    case Qt::Key_Down:
        FDecrementClicker->Click();
        event->accept();
        break;
    default:
        event->ignore();
        break;
    }
}

void TKnob::focusInEvent(QFocusEvent *event) {
    FDecrementClicker->SetFocusLook(true);
    FIncrementClicker->SetFocusLook(true);
    UpdateOutline();
    QWidget::focusInEvent(event);
}

void TKnob::focusOutEvent(QFocusEvent *event) {
    FWheelAngle = 0; // part of a notch is not carried over to the next time
    FDecrementClicker->SetFocusLook(false);
    FIncrementClicker->SetFocusLook(false);
    UpdateOutline();
    QWidget::focusOutEvent(event);
}

void TKnob::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    if (!FHot && isEnabled() && !QWidget::mouseGrabber()) {
        FHot = true;
        UpdateOutline();
    }
}

void TKnob::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    if (FHot && isEnabled()) {
        FHot = false;
        UpdateOutline();
    }
}

// The knob takes every press, move and release it gets: in a module, a press on a knob must not
// also select or drag the module.
void TKnob::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (TabStop() && !hasFocus() && isEnabled() && isVisible())
        setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    TurnOrigin = pos;
    TurnVector = pos;
    FTurn.StartValue = FValue;
    FTurn.Pointer = event->globalPosition().toPoint();
    FTurn.Moved = {};
    BeginTurn();
    FTurn.Tip = TurnVector;
    Turn(TurnVector);
    FTurning = true;
}

void TKnob::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (!FTurning)
        return;
    Turn(TurnVector);
    TurnVector = VectorFromPointer(event->globalPosition());
    Turn(TurnVector);
}

void TKnob::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (!FTurning)
        return;
    Turn(TurnVector);
    TurnVector = VectorFromPointer(event->globalPosition());
    FTurning = false;
    EndTurn(TurnVector);
}

// The press puts the pointer on the tip, where the system lets it: the events after that come from
// there. But the release of a quick click was made before, and some systems (Wayland) never move
// the pointer: their events still come from the press point. Counting only how far the pointer
// moved, with the jump onto the tip left out, turns the knob the same way on every system.
QPoint TKnob::VectorFromPointer(QPointF global) {
    const QPoint at = global.toPoint();
    const QPoint jump = PointSub(at, FTurn.WarpTarget);
    if (FTurn.WarpPending && std::abs(jump.x()) <= 1 && std::abs(jump.y()) <= 1)
        FTurn.WarpPending = false; // the pointer arrived where the press put it: no move of the user's
    else
        FTurn.Moved = PointAdd(FTurn.Moved, PointSub(at, FTurn.Pointer));
    FTurn.Pointer = at;
    return PointAdd(FTurn.Tip, FTurn.Moved);
}

void TKnob::BeginTurn() {
    const QPoint c = KnobCentre();
    const double a = AngleFromValue(FMinValue, FValue, FMaxValue);
    const QPoint tip = PointOnCircle(c, a, width() / 2.0);
    FTurn.WarpTarget = mapToGlobal(tip);
    FTurn.WarpPending = FTurn.WarpTarget != FTurn.Pointer;
    QCursor::setPos(FTurn.WarpTarget);
    TurnVector = PointSub(tip, c);
    TurnOrigin = c;
}

int TKnob::TurnValue(QPoint vector) const {
    // The tip is a whole pixel: its direction may give a value a little off the one it shows.
    return vector == FTurn.Tip ? FTurn.StartValue : ValueFromPoint(FMinValue, FMaxValue, vector);
}

void TKnob::EndTurn(QPoint vector) {
    SetValue(TurnValue(vector));
}

void TKnob::Turn(QPoint vector) {
    SetValue(TurnValue(vector));
}

// The wheel steps a knob that has the focus, a step a notch; fine wheels add up to notches. Over
// a knob without the focus it scrolls whatever holds the knob.
void TKnob::wheelEvent(QWheelEvent *event) {
    if (!hasFocus() || !isEnabled()) {
        event->ignore();
        return;
    }
    event->accept();
    // Like a slider: up turns up, also where the system reverses the wheel ("natural" scrolling).
    FWheelAngle += event->inverted() ? -event->angleDelta().y() : event->angleDelta().y();
    for (; FWheelAngle >= WheelNotch; FWheelAngle -= WheelNotch)
        StepUp();
    for (; FWheelAngle <= -WheelNotch; FWheelAngle += WheelNotch)
        StepDown();
}

// ---------------------------------------------------------------------------------------------
// TSmallKnob

TSmallKnob::TSmallKnob(QWidget *parent) : TKnob(parent, Deferred{}) {
    Construct();
}

void TSmallKnob::ChooseFace() {
    SetFace(8);
}

// ---------------------------------------------------------------------------------------------
// TSetter

TSetter::TSetter(QWidget *parent) : TCustomIndicator(parent) {
    Construct();
    FDefaultValue = 64;
    SetEnabled(true);
}

TSetter::~TSetter() {
    if (FLinkedKnob && FLinkedKnob->Setter() == this)
        FLinkedKnob->SetSetter(nullptr);
}

void TSetter::ChooseImages() {
    FActiveImage = KitPicture(10);
    FInactiveImage = KitPicture(11);
}

void TSetter::SetDefaultValue(int value) {
    if (value == FDefaultValue)
        return;
    FDefaultValue = value;
    if (Active() && FLinkedKnob)
        FLinkedKnob->SetValue(value);
}

void TSetter::ApplyDefault() {
    if (FLinkedKnob)
        FLinkedKnob->SetValue(FDefaultValue);
}

// An enabled setter takes the mouse (a disabled lamp lets it through, see SetEnabled).
void TSetter::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (event->button() == Qt::LeftButton)
        FPressed = true;
}

void TSetter::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
}

void TSetter::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && FPressed) {
        FPressed = false;
        event->accept();
        if (rect().contains(event->position().toPoint()))
            ApplyDefault();
        return;
    }
    event->accept();
}
