// SPDX-License-Identifier: GPL-3.0-or-later
#include "WirePanel.h"

#include "Connector.h"
#include "KitGeometry.h"
#include "Module.h"
#include "ScreenDraw.h"
#include "WireOverlay.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>

#include <algorithm>

using namespace RoraviVe;

int SnapStepFromValue(const TValue &value) {
    const int step = TPropertyTable::ToInt(value);
    if (step < 1 || step > MaxSnapStep)
        throw EPropertyError(QStringLiteral("%1 is out of the range 1..%2").arg(step).arg(MaxSnapStep));
    return step;
}

KORVANE_DEFINE_CLASS(TWirePanel, TCustomControlClass(), [](TPropertyTable &t) {
    t.Bool(QStringLiteral("CurvedLines"), &TWirePanel::CurvedLines, &TWirePanel::SetCurvedLines,
           Default(TValue::Boolean(true)));
    t.Int(QStringLiteral("WireThickness"), &TWirePanel::WireThickness, &TWirePanel::SetWireThickness,
          Default(TValue::Integer(1)));
    t.Color(QStringLiteral("DefaultWireColor"), &TWirePanel::DefaultWireColor,
            &TWirePanel::SetDefaultWireColor, Default(ColorToValue(clBlue)));
    t.Custom(
        QStringLiteral("SnapX"),
        [](const TComponent &c) { return TValue::Integer(dynamic_cast<const TWirePanel &>(c).SnapX()); },
        [](TComponent &c, const TValue &v) { dynamic_cast<TWirePanel &>(c).SetSnapX(SnapStepFromValue(v)); },
        Default(TValue::Integer(250)));
    t.Custom(
        QStringLiteral("SnapY"),
        [](const TComponent &c) { return TValue::Integer(dynamic_cast<const TWirePanel &>(c).SnapY()); },
        [](TComponent &c, const TValue &v) { dynamic_cast<TWirePanel &>(c).SetSnapY(SnapStepFromValue(v)); },
        Default(TValue::Integer(15)));
    t.Bool(QStringLiteral("SnapActive"), &TWirePanel::SnapActive, &TWirePanel::SetSnapActive,
           Default(TValue::Boolean(true)));
    for (const char *n : {"Align", "Anchors", "Constraints", "ParentColor", "ParentShowHint", "PopupMenu",
                          "ShowHint", "TabOrder", "TabStop", "Visible", "Color", "OnConnectionChange"})
        t.Ignore(QLatin1String(n));
    // The wires of a patch; written always, also as an empty list.
    t.Define(
        QStringLiteral("Connections"),
        [](const TComponent &c) { return dynamic_cast<const TWirePanel &>(c).WriteConnections(); },
        [](TComponent &c, const TValue &v) { dynamic_cast<TWirePanel &>(c).ReadConnections(v); }, Always());
})

TWirePanel::TWirePanel(QWidget *parent) : QWidget(parent), TComponent(this) {
    resize(185, 41);
    setFocusPolicy(Qt::StrongFocus);
    FOverlay = Create<TWireOverlay>(this, this);
    WatchParent();
}

TWirePanel::~TWirePanel() {
    // Modules first (their jacks still ask this panel as they go), the wire layer last: it was
    // the first component this panel owned.
    BeginDestruction();
    if (FWatched)
        FWatched->removeEventFilter(this);
}

void TWirePanel::BeforeDestruction() {
    // Nothing of a going panel is drawn again: without this, each module that goes while the window
    // is shown adds its area to the window's dirty region on its way out.
    setUpdatesEnabled(false);
}

TComponent *TWirePanel::ExistingChild(const QString &name, const TComponentClass &cls) const {
    // The wire layer is made by the constructor; a stream's unnamed layer object updates it.
    if (name.isEmpty() && FOverlay && cls.InheritsFrom(TWireOverlay::StaticClass()))
        return FOverlay;
    return TComponent::ExistingChild(name, cls);
}

std::intptr_t TWirePanel::WireMessage(int message, TConnector *connector, TConnector *other,
                                      std::intptr_t value) {
    switch (message) {
    case WPM_CONNECT:
    case WPM_DISCONNECT: {
        bool doIt = true;
        const TConnectOp op = message == WPM_CONNECT ? coConnect : coDisconnect;
        if (OnConnectionChange)
            OnConnectionChange(this, op, connector, other, doIt);
        if (doIt && FOverlay) {
            if (op == coConnect)
                FOverlay->AddWire(connector, other);
            else
                FOverlay->RemoveWire(connector, other);
        }
        return doIt ? 1 : 0;
    }
    case WPM_WIRECOLOR:
        UpdateWires();
        return 0;
    case WPM_HIGHLIGHT:
        if (FOverlay)
            FOverlay->RefreshHighlight();
        return 0;
    case WPM_SHOWWIRES:
        if (FOverlay)
            FOverlay->SetWiresVisible(connector, value != 0);
        return 0;
    default:
        return 0;
    }
}

TCustomModule *TWirePanel::GetModule(int index) const {
    if (index < 0 || index >= ModuleCount())
        return nullptr;
    return FModules[static_cast<std::size_t>(index)];
}

void TWirePanel::FreeModule(int index) {
    if (TCustomModule *m = GetModule(index))
        m->Free();
}

void TWirePanel::DeleteAllModules() {
    TWireUpdateLock lock(FOverlay); // one refresh for all the wires that go
    // Modules that go are not hidden first (hiding the panel would send every widget on it a hide
    // event): the panel is drawn once, when they are all gone. A module holding the keyboard focus
    // hands it to the panel.
    if (QWidget *focus = QApplication::focusWidget(); focus && focus != this && isAncestorOf(focus))
        setFocus();
    const bool turnedOff = testAttribute(Qt::WA_ForceUpdatesDisabled); // by whoever owns the panel
    if (!turnedOff)
        setUpdatesEnabled(false);
    {
        TBulkChange bulk(this, false); // and one fitting
        for (int i = ModuleCount() - 1; i >= 0; --i)
            FreeModule(std::min(i, ModuleCount() - 1));
    }
    if (!turnedOff)
        setUpdatesEnabled(true);
    // A going jack's wires leave the layer without a refresh: the wires must be drawn anew.
    UpdateWires();
}

TWirePanel::TBulkChange::TBulkChange(TWirePanel *panel, bool hide) : FPanel(panel) {
    // Hidden meanwhile: a module shown on a visible panel makes Qt look for the widget under the
    // mouse and queue a layout request, each costing as much as the panel holds.
    if (FPanel->FBulk++ == 0 && hide && FPanel->isVisible()) {
        FHadFocus = FPanel->hasFocus();
        FHidden = true;
        FPanel->hide();
    }
}

TWirePanel::TBulkChange::~TBulkChange() {
    if (!FPanel || --FPanel->FBulk != 0 || FPanel->Destroying())
        return;
    FPanel->FitToModules();
    if (FHidden) {
        FPanel->show();
        if (FHadFocus)
            FPanel->setFocus();
    }
}

int TWirePanel::WireCount() const {
    return FOverlay ? FOverlay->WireCount() : 0;
}

TConnector *TWirePanel::WireSrc(int index) const {
    return FOverlay && index >= 0 && index < FOverlay->WireCount() ? FOverlay->Wire(index).Src : nullptr;
}

TConnector *TWirePanel::WireDst(int index) const {
    return FOverlay && index >= 0 && index < FOverlay->WireCount() ? FOverlay->Wire(index).Dst : nullptr;
}

void TWirePanel::ConnectPair(TConnector *a, TConnector *b) {
    if (FOverlay)
        FOverlay->ConnectPair(a, b);
}

void TWirePanel::UpdateWires() {
    if (FOverlay)
        FOverlay->UpdateWires();
}

void TWirePanel::RemoveWiresOf(const TConnector *c) {
    if (FOverlay)
        FOverlay->RemoveWiresOf(c);
}

bool TWirePanel::CurvedLines() const {
    return FOverlay ? FOverlay->CurvedLines() : true;
}
void TWirePanel::SetCurvedLines(bool value) {
    if (FOverlay)
        FOverlay->SetCurvedLines(value);
}
int TWirePanel::WireThickness() const {
    return FOverlay ? FOverlay->WireThickness() : 1;
}
void TWirePanel::SetWireThickness(int value) {
    if (FOverlay)
        FOverlay->SetWireThickness(value);
}
TColor TWirePanel::DefaultWireColor() const {
    return FOverlay ? FOverlay->DefaultWireColor() : clBlue;
}
void TWirePanel::SetDefaultWireColor(TColor value) {
    if (FOverlay)
        FOverlay->SetDefaultWireColor(value);
}

void TWirePanel::Notification(TComponent *component, TOperation operation) {
    TComponent::Notification(component, operation);
    auto *module = dynamic_cast<TCustomModule *>(component);
    if (!module) {
        // A jack that this panel (or one above it) owns: the modules do not hear of it.
        if (auto *c = dynamic_cast<TConnector *>(component); c && operation == opRemove && c->Panel() == this)
            RemoveWiresOf(c);
        return;
    }
    if (operation == opInsert) {
        if (FModuleSet.insert(module).second)
            FModules.push_back(module);
        if (FOverlay && module->parentWidget() == this)
            FOverlay->raise(); // the wires stay above a module placed after them
    } else if (FModuleSet.erase(module)) {
        // From the back: the module that goes is most often one of the last (clearing, closing).
        FModules.erase(std::next(std::find(FModules.rbegin(), FModules.rend(), module)).base());
    }
    if (!Destroying())
        FitToModules(); // not during a bulk change: it fits once at its end
}

QWidget *TWirePanel::ScrollingContainerOf(QWidget *w) {
    QWidget *parent = w ? w->parentWidget() : nullptr;
    if (!parent)
        return nullptr;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(parent))
        return area;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(parent->parentWidget()))
        if (area->viewport() == parent)
            return area;
    return nullptr;
}

void TWirePanel::WatchParent() {
    if (FWatched == parentWidget())
        return;
    if (FWatched)
        FWatched->removeEventFilter(this);
    FWatched = parentWidget();
    if (FWatched)
        FWatched->installEventFilter(this);
}

bool TWirePanel::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        WatchParent();
    return QWidget::event(event);
}

bool TWirePanel::eventFilter(QObject *watched, QEvent *event) {
    // The parent's client area changed (a window resized, a scroll bar shown): cover it again.
    if (watched == FWatched && event->type() == QEvent::Resize && !FFitting && !Destroying())
        FitToModules();
    return QWidget::eventFilter(watched, event);
}

void TWirePanel::FitToModules() {
    QWidget *parent = parentWidget();
    if (!parent || FFitting || FBulk > 0)
        return;
    FFitting = true;
    // A scrolling parent may show or hide a scroll bar when the panel changes size, which
    // changes the client area again; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        const QSize client = parent->size();
        int w = client.width(), h = client.height();
        for (TCustomModule *m : FModules) {
            w = std::max(w, m->x() + m->width());
            h = std::max(h, m->y() + m->height());
        }
        resize(w, h);
        // A scroll area shows or hides its bars in a queued call after the range changed: run it
        // now, so that the client area (and a scroll into view that follows) is the final one.
        if (QWidget *area = ScrollingContainerOf(this))
            QCoreApplication::sendPostedEvents(area, QEvent::MetaCall);
        if (parent->size() == client)
            break;
    }
    FFitting = false;
}

void TWirePanel::SelectModulesInRect(TKitRect band) {
    if (band.Left > band.Right)
        SwapInt(band.Left, band.Right);
    if (band.Top > band.Bottom)
        SwapInt(band.Top, band.Bottom);
    for (QObject *o : children())
        if (auto *m = dynamic_cast<TCustomModule *>(o))
            m->SetSelected(RectsIntersect(band, {m->x(), m->y(), m->x() + m->width(), m->y() + m->height()}));
}

void TWirePanel::BandStarted(QPoint) {}

void TWirePanel::BandFinished(QPoint offset) {
    const QPoint end = FBandStart + offset;
    SelectModulesInRect({FBandStart.x(), FBandStart.y(), end.x(), end.y()});
}

void TWirePanel::DrawBand(QPoint offset) {
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    int l = FBandStart.x(), t = FBandStart.y(), r = FBandStart.x() + offset.x(),
        b = FBandStart.y() + offset.y();
    if (l > r)
        SwapInt(l, r);
    if (t > b)
        SwapInt(t, b);
    TScreenCanvas::DrawFocusRect(this, QRect(QPoint(l, t) + origin, QPoint(r, b) + origin - QPoint(1, 1)),
                                 QRect(origin, size()));
}

void TWirePanel::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (FTracking || event->button() != Qt::LeftButton)
        return;
    // The wire layer lets the mouse through, so the panel picks wires itself, and only for
    // presses that no jack or module took: a press on a wire selects that wire alone.
    if (FOverlay) {
        const int wire = FOverlay->WireAt(FOverlay->mapFrom(this, event->position().toPoint()));
        FOverlay->SetSelectedWire(wire);
        if (wire >= 0) {
            for (TCustomModule *m : FModules)
                m->SetSelected(false);
            return;
        }
    }
    FTracking = true;
    FBandStart = event->position().toPoint();
    KitDragPoint = QPoint(0, 0);
    BandStarted(FBandStart);
    DrawBand(KitDragPoint);
}

void TWirePanel::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (!FTracking)
        return;
    DrawBand(KitDragPoint);
    KitDragPoint = event->position().toPoint() - FBandStart;
    DrawBand(KitDragPoint);
}

void TWirePanel::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (!FTracking)
        return;
    DrawBand(KitDragPoint);
    KitDragPoint = event->position().toPoint() - FBandStart;
    FTracking = false;
    BandFinished(KitDragPoint);
}

TWirePanel *NearestWirePanel(const QWidget *widget) {
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *panel = dynamic_cast<TWirePanel *>(w))
            return panel;
    return nullptr;
}
