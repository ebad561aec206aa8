// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireOverlay.h"

#include "Connector.h"
#include "KitGeometry.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPathStroker>

#include <cstdint>
#include <cstdlib>

using namespace RoraviVe;

// Keeps the wires between connectors and paints them on a layer that covers the parent panel.
// FWires owns the wires, FByJack lists the same objects under both of their ends, and FSelected
// points at one of them. Removal happens in two steps: Drop unlinks a wire and marks it, and
// Compact destroys the marked ones before indices are used. UpdateWires traces the paths that
// painting and hit testing reuse; while FUpdateLock is above zero it only notes that it is due,
// and EndUpdate runs it later.
KORVANE_DEFINE_CLASS(TWireOverlay, TCustomControlClass(), [](TPropertyTable &t) {
    // The layer always covers its panel: none of its geometry goes into a stream.
    for (const char *name : {"Left", "Top", "Width", "Height"})
        t.Never(QLatin1String(name));
})

TWireOverlay::TWireOverlay(QWidget *parent) : QWidget(parent), TComponent(this) {
    // Every mouse action goes to what lies beneath the wires.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    FollowParent();
}

TWireOverlay::~TWireOverlay() {
    BeginDestruction();
    if (FWatched)
        FWatched->removeEventFilter(this);
}

void TWireOverlay::FollowParent() {
    if (FWatched == parentWidget())
        return;
    if (FWatched)
        FWatched->removeEventFilter(this);
    FWatched = parentWidget();
    if (FWatched) {
        FWatched->installEventFilter(this);
        setGeometry(FWatched->rect());
    }
}

// Qt sends ParentChange after the parent has changed, so FollowParent already sees the new one and
// moves the filter and the geometry to it.
bool TWireOverlay::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        FollowParent();
    return QWidget::event(event);
}

bool TWireOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == FWatched && event->type() == QEvent::Resize)
        setGeometry(FWatched->rect()); // the whole client area of the panel, at every size
    return QWidget::eventFilter(watched, event);
}

// at() throws std::out_of_range for a bad index, a negative one included, since the cast makes it
// huge. Indices shift on removal: once wire 1 is dropped, the former wire 2 answers to 1.
const TWire &TWireOverlay::Wire(int index) const {
    Compact();
    return *FWires.at(static_cast<std::size_t>(index));
}

// Drop has already taken the marked wires out of FByJack and FSelected, so destroying them leaves
// no dangling pointers there. Many drops cost a single pass over the list.
void TWireOverlay::Compact() const {
    if (FRemoved == 0)
        return;
    std::erase_if(FWires, [](const std::unique_ptr<TWire> &w) { return w->Removed; });
    FRemoved = 0;
}

// Direction does not matter. A wire is listed under both ends, so looking through those of a is
// enough.
TWire *TWireOverlay::Find(const TConnector *a, const TConnector *b) const {
    const auto it = FByJack.find(a);
    if (it == FByJack.end())
        return nullptr;
    for (TWire *w : it->second)
        if ((w->Src == a && w->Dst == b) || (w->Src == b && w->Dst == a))
            return w;
    return nullptr;
}

int TWireOverlay::FindWire(const TConnector *a, const TConnector *b) const {
    const TWire *w = Find(a, b);
    if (!w)
        return -1;
    Compact();
    for (std::size_t i = 0; i < FWires.size(); ++i)
        if (FWires[i].get() == w)
            return static_cast<int>(i);
    return -1;
}

void TWireOverlay::Drop(TWire *wire) {
    if (wire == FSelected)
        FSelected = nullptr;
    // Both ends may be the same jack; the second pass then finds nothing left to erase. Jacks
    // serve only as keys here and are not dereferenced.
    for (const TConnector *end : {wire->Src, wire->Dst}) {
        const auto it = FByJack.find(end);
        if (it == FByJack.end())
            continue;
        std::erase(it->second, wire);
        if (it->second.empty())
            FByJack.erase(it);
    }
    wire->Removed = true;
    ++FRemoved;
}

void TWireOverlay::AddWire(TConnector *a, TConnector *b) {
    if (!a || !b || Find(a, b))
        return;
    // Under an update lock UpdateWires does not compact, so repeated adding and removing would
    // grow the list. With 10 entries, this compacts from the sixth marked one on.
    if (FRemoved > static_cast<int>(FWires.size()) / 2)
        Compact();
    auto wire = std::make_unique<TWire>();
    // The jack with an output becomes Src, where paintEvent starts looking for the colour. If both
    // have one, b wins; if neither has, a is Src.
    if (b->HasOutput()) {
        wire->Src = b;
        wire->Dst = a;
    } else {
        wire->Src = a;
        wire->Dst = b;
    }
    wire->Visible = true;
    FByJack[wire->Src].push_back(wire.get());
    if (wire->Dst != wire->Src)
        FByJack[wire->Dst].push_back(wire.get());
    FWires.push_back(std::move(wire));
    UpdateWires();
}

void TWireOverlay::RemoveWire(const TConnector *a, const TConnector *b) {
    TWire *w = Find(a, b);
    if (!w)
        return;
    Drop(w);
    UpdateWires();
}

void TWireOverlay::RemoveWiresOf(const TConnector *c) {
    const auto it = FByJack.find(c);
    if (it == FByJack.end())
        return;
    // Works on a copy, because Drop erases from this very list and removes the map entry once it
    // is empty. UpdateWires is left to the caller; until it runs, paintEvent skips the marked
    // wires.
    for (TWire *w : std::vector<TWire *>(it->second))
        Drop(w);
}

// The selection is held as a pointer, so it survives removals: with wire 3 selected, dropping wire
// 0 makes this return 2.
int TWireOverlay::SelectedWire() const {
    Compact(); // indices count the wires that are still there
    for (std::size_t i = 0; i < FWires.size(); ++i)
        if (FWires[i].get() == FSelected)
            return static_cast<int>(i);
    return -1;
}

void TWireOverlay::SetSelectedWire(int index) {
    Compact();
    // An index out of range clears the selection. No path changes, so a repaint is enough.
    const TWire *wire =
        index >= 0 && index < WireCount() ? FWires[static_cast<std::size_t>(index)].get() : nullptr;
    if (wire == FSelected)
        return;
    FSelected = wire;
    update();
}

int TWireOverlay::WireAt(QPoint p) const {
    Compact();
    // A thin wire is hard to hit exactly: a few pixels either side count.
    QPainterPathStroker stroker;
    // A thickness of 1 gives a stroke 7 wide, reaching 3.5 pixels to either side of the line.
    stroker.setWidth(FWireThickness + 6);
    // Searches backwards because paintEvent draws in list order: where wires cross, the last one
    // lies on top and is hit first.
    for (std::size_t i = FWires.size(); i > 0; --i) {
        const TWire &w = *FWires[i - 1];
        if (!w.Visible && !w.Highlighted)
            continue;
        if (stroker.createStroke(w.Traced ? w.Path : DrawWire(w)).contains(QPointF(p)))
            return static_cast<int>(i - 1);
    }
    return -1;
}

void TWireOverlay::RefreshHighlight() {
    Compact();
    for (auto &w : FWires)
        w->Highlighted = w->Src->Highlighted() || w->Dst->Highlighted();
    UpdateWires();
}

// Visible belongs to the wire, not to each end, so the last call wins: hiding one jack's wires and
// then showing the other's shows the wire between them.
void TWireOverlay::SetWiresVisible(const TConnector *c, bool visible) {
    if (const auto it = FByJack.find(c); it != FByJack.end())
        for (TWire *w : it->second)
            w->Visible = visible;
    UpdateWires();
}

void TWireOverlay::ConnectPair(TConnector *a, TConnector *b) {
    if (a)
        a->ConnectTo(b);
}

void TWireOverlay::SetCurvedLines(bool value) {
    if (value == FCurvedLines)
        return;
    FCurvedLines = value;
    UpdateWires();
}

void TWireOverlay::SetWireThickness(int value) {
    if (value == FWireThickness)
        return;
    FWireThickness = value;
    UpdateWires();
}

void TWireOverlay::BezierPoints(QPoint p0, QPoint p3, QPoint &p1, QPoint &p2) {
    const QPoint d = PointSub(p0, p3);
    // The handles take 30 and 50 percent of the rotated difference. Scaling comes before dividing
    // so that whole-number coordinates do not lose their fraction early.
    p1 = PointSub(p0, PointDiv(PointScale(RotatePoint(d, 20), 30), 100));
    p2 = PointAdd(p3, PointDiv(PointScale(RotatePoint(d, 30), 50), 100));
}

QPoint TWireOverlay::EndPoint(const TConnector *c) const {
    // Jacks are not children of this layer, so their centres are converted by way of screen
    // coordinates.
    return mapFromGlobal(c->mapToGlobal(c->CentrePoint()));
}

QPainterPath TWireOverlay::DrawWire(const TWire &wire) const {
    const QPoint p0 = EndPoint(wire.Src);
    const QPoint p3 = EndPoint(wire.Dst);
    QPainterPath path(p0);
    // Jacks farther apart than a widget can be wide (modules at a patch's far positions) get a
    // straight line: the curve's checked integer geometry would overflow.
    const auto far = [](int a, int b) { return std::abs(std::int64_t(a) - b) > QWIDGETSIZE_MAX; };
    if (!FCurvedLines || far(p0.x(), p3.x()) || far(p0.y(), p3.y())) {
        path.lineTo(p3);
        return path;
    }
    QPoint p1, p2;
    BezierPoints(p0, p3, p1, p2);
    path.cubicTo(p1, p2, p3);
    return path;
}

void TWireOverlay::EndUpdate() {
    // Locks nest: only the call that brings the count to 0 updates, and only if an update was
    // asked for meanwhile. Ten wires added under a lock are traced once. An extra call at 0 does
    // nothing.
    if (FUpdateLock > 0 && --FUpdateLock == 0 && FUpdateDue) {
        FUpdateDue = false;
        UpdateWires();
    }
}

void TWireOverlay::UpdateWires() {
    if (FUpdateLock > 0) {
        FUpdateDue = true;
        return;
    }
    // Wires added at this stage stay untraced; paintEvent and WireAt then compute their path
    // through DrawWire.
    if (!parentWidget() || !parentWidget()->parentWidget())
        return; // the panel is not placed
    raise();
    // Must precede the loop: DrawWire dereferences both jacks, which a marked wire should no
    // longer be asked for.
    Compact();
    QPainterPathStroker stroker;
    stroker.setWidth(FWireThickness);
    FShape.clear();
    FShape.reserve(FWires.size());
    for (const auto &w : FWires) {
        w->Path = DrawWire(*w);
        w->Traced = true;
        if (w->Visible || w->Highlighted)
            FShape.push_back(stroker.createStroke(w->Path));
    }
    ++FUpdateCount;
    update();
}

QPainterPath TWireOverlay::WireShape() const {
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill); // overlapping strokes add up to their union
    for (const QPainterPath &p : FShape)
        shape.addPath(p);
    return shape;
}

void TWireOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const int width = FWireThickness + 1; // one pixel wider than the shape
    for (const auto &w : FWires) {
        if (w->Removed || (!w->Visible && !w->Highlighted))
            continue; // outside the shape: nothing of the layer shows there
        TConnector *o = w->Src->FindOutput();
        // Also covers a missing output, so o is dereferenced below only when it was found.
        const bool white = w->Highlighted || !o;
        const QPainterPath &path = w->Traced ? w->Path : DrawWire(*w);
        // Drawn before the wire so that the wire lies over it. With thickness 1 the halo is 6 wide
        // and the wire 2, leaving 2 dark pixels on either side.
        if (w.get() == FSelected) {
            // A picked wire stands out on any colour: a dark halo with a light core line.
            p.setPen(QPen(QColor(0, 0, 0, 170), width + 4, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(path);
        }
        p.setPen(QPen(white ? QColor(Qt::white) : ColorToQColor(o->WireColor()), width));
        p.drawPath(path);
    }
}
