// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireBox.h"

#include <QResizeEvent>

// Wraps one wire panel in a scroll area and publishes the panel's settings as properties of the
// box. The box keeps no copy of them: the getters and setters go through FWirePanel to the panel
// itself. The constructor creates the panel and hands it to the scroll area, resizeEvent lets it
// fit itself again, and Notification forgets it when it is removed.
KORVANE_DEFINE_CLASS(TWireBox, TCustomControlClass(), [](TPropertyTable &t) {
    t.Bool(QStringLiteral("CurvedLines"), &TWireBox::CurvedLines, &TWireBox::SetCurvedLines,
           Default(TValue::Boolean(true)));
    t.Int(QStringLiteral("WireThickness"), &TWireBox::WireThickness, &TWireBox::SetWireThickness,
          Default(TValue::Integer(1)));
    t.Color(QStringLiteral("DefaultWireColor"), &TWireBox::DefaultWireColor, &TWireBox::SetDefaultWireColor,
            Default(ColorToValue(clBlue)));
    // Not a plain Int entry, because a value being set first passes through SnapStepFromValue. The
    // casts are to references, so a component of another class throws std::bad_cast instead of
    // giving null.
    t.Custom(
        QStringLiteral("SnapX"),
        [](const TComponent &c) { return TValue::Integer(dynamic_cast<const TWireBox &>(c).SnapX()); },
        [](TComponent &c, const TValue &v) { dynamic_cast<TWireBox &>(c).SetSnapX(SnapStepFromValue(v)); },
        Default(TValue::Integer(250)));
    t.Custom(
        QStringLiteral("SnapY"),
        [](const TComponent &c) { return TValue::Integer(dynamic_cast<const TWireBox &>(c).SnapY()); },
        [](TComponent &c, const TValue &v) { dynamic_cast<TWireBox &>(c).SetSnapY(SnapStepFromValue(v)); },
        Default(TValue::Integer(15)));
    t.Bool(QStringLiteral("SnapActive"), &TWireBox::SnapActive, &TWireBox::SetSnapActive,
           Default(TValue::Boolean(true)));
    t.String(QStringLiteral("FileName"), &TWireBox::FileName, &TWireBox::SetFileName,
             Default(TValue::String(QString())));
    for (const char *n : {"Align", "Anchors", "AutoScroll", "BorderStyle", "Color", "Constraints", "Ctl3D",
                          "ParentColor", "ParentCtl3D", "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder",
                          "TabStop", "Visible", "OnConnectionChange", "OnResize", "WirePanel"})
        t.Ignore(QLatin1String(n));
})

TWireBox::TWireBox(QWidget *parent) : QScrollArea(parent), TComponent(this) {
    // The panel is made here and not written with the box: a stream never duplicates it.
    auto *panel = Create<TWirePanel>(this, nullptr);
    panel->SetStreamed(false);
    FWirePanel = panel;
    setWidget(panel); // into the viewport; the scroll bars follow its size
    // The panel decides its own size; with true the scroll area would resize it to the viewport
    // whenever there is room.
    setWidgetResizable(false);
}

TWireBox::~TWireBox() {
    // Once this body ends, virtual calls no longer reach this class's Notification and FWirePanel
    // is destroyed, so the call has to stand here.
    BeginDestruction(); // the panel goes with its modules while the box is whole
}

void TWireBox::Notification(TComponent *component, TOperation operation) {
    TComponent::Notification(component, operation);
    // The QPointer clears itself only when the widget part of the panel is destroyed; this clears
    // it as soon as the removal is announced. The cast matters because the panel has several bases
    // and its TComponent part may have another address than the widget.
    if (operation == opRemove && FWirePanel && component == static_cast<TComponent *>(FWirePanel.data()))
        FWirePanel = nullptr;
}

void TWireBox::resizeEvent(QResizeEvent *event) {
    // The base class goes first so that the scroll bars match the new size before the panel fits
    // itself.
    QScrollArea::resizeEvent(event);
    if (FWirePanel)
        FWirePanel->FitToModules();
}

bool TWireBox::CurvedLines() const {
    // The fallbacks in these getters (true, 1, blue, 250, 15) repeat the defaults registered
    // above. Change both together, or a box without a panel will no longer read as having default
    // settings.
    return FWirePanel ? FWirePanel->CurvedLines() : true;
}
void TWireBox::SetCurvedLines(bool value) {
    if (FWirePanel)
        FWirePanel->SetCurvedLines(value);
}
int TWireBox::WireThickness() const {
    return FWirePanel ? FWirePanel->WireThickness() : 1;
}
void TWireBox::SetWireThickness(int value) {
    if (FWirePanel)
        FWirePanel->SetWireThickness(value);
}
TColor TWireBox::DefaultWireColor() const {
    return FWirePanel ? FWirePanel->DefaultWireColor() : clBlue;
}
void TWireBox::SetDefaultWireColor(TColor value) {
    if (FWirePanel)
        FWirePanel->SetDefaultWireColor(value);
}
int TWireBox::SnapX() const {
    return FWirePanel ? FWirePanel->SnapX() : 250;
}
void TWireBox::SetSnapX(int value) {
    if (FWirePanel)
        FWirePanel->SetSnapX(value);
}
int TWireBox::SnapY() const {
    return FWirePanel ? FWirePanel->SnapY() : 15;
}
void TWireBox::SetSnapY(int value) {
    if (FWirePanel)
        FWirePanel->SetSnapY(value);
}
bool TWireBox::SnapActive() const {
    return FWirePanel ? FWirePanel->SnapActive() : true;
}
void TWireBox::SetSnapActive(bool value) {
    if (FWirePanel)
        FWirePanel->SetSnapActive(value);
}
QString TWireBox::FileName() const {
    return FWirePanel ? FWirePanel->FileName() : QString();
}
void TWireBox::SetFileName(const QString &value) {
    if (FWirePanel)
        FWirePanel->SetFileName(value);
}
TOnConnectionChange TWireBox::OnConnectionChange() const {
    return FWirePanel ? FWirePanel->OnConnectionChange : TOnConnectionChange();
}
// The panel holds a single handler, so setting one replaces the one before.
void TWireBox::SetOnConnectionChange(TOnConnectionChange handler) {
    if (FWirePanel)
        FWirePanel->OnConnectionChange = std::move(handler);
}
