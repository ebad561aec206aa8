// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wire layer of a wire panel: one TWire per connection, drawn over the whole panel in the
// colour of the net (white when the net has no output or is being dragged from). The layer is a
// transparent child that paints nothing but the wires and lets every mouse action through, so the
// modules and jacks beneath show and take the mouse everywhere else.

#include "ClassRegistry.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <unordered_map>
#include <vector>

class TConnector;

struct TWire {
    TConnector *Src = nullptr; // the end whose net had an output when connected, else the asking one
    TConnector *Dst = nullptr;
    bool Highlighted = false;
    bool Visible = true;
    QPainterPath Path; // as traced by the last UpdateWires, for painting
    bool Traced = false;
    bool Removed = false; // taken out, waiting for the list to be compacted
};

class TWireOverlay : public QWidget, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TWireOverlay)
public:
    explicit TWireOverlay(QWidget *parent = nullptr);
    ~TWireOverlay() override;

    int WireCount() const { return static_cast<int>(FWires.size()) - FRemoved; }
    const TWire &Wire(int index) const;
    int FindWire(const TConnector *a, const TConnector *b) const;
    // The wire between a and b (either way round), or nullptr.
    const TWire *WireBetween(const TConnector *a, const TConnector *b) const { return Find(a, b); }
    void AddWire(TConnector *a, TConnector *b);
    void RemoveWire(const TConnector *a, const TConnector *b);
    void RemoveWiresOf(const TConnector *c); // no UpdateWires: used while c goes
    void RefreshHighlight();
    void SetWiresVisible(const TConnector *c, bool visible);
    void ConnectPair(TConnector *a, TConnector *b);

    // The wire the user picked by clicking it (drawn highlighted), or -1. It is cleared when
    // that wire goes.
    int SelectedWire() const;
    void SetSelectedWire(int index);
    // The topmost shown wire that passes within a few pixels of p (this layer's coordinates), or -1.
    int WireAt(QPoint p) const;

    bool CurvedLines() const { return FCurvedLines; }
    void SetCurvedLines(bool value);
    int WireThickness() const { return FWireThickness; }
    void SetWireThickness(int value);
    TColor DefaultWireColor() const { return FDefaultWireColor; }
    void SetDefaultWireColor(TColor value) { FDefaultWireColor = value; }

    // Rebuilds the shape from every visible or highlighted wire and repaints.
    virtual void UpdateWires();
    // Between BeginUpdate and the EndUpdate that balances it, UpdateWires only notes that it is
    // due; the last EndUpdate refreshes once (loading N wires or deleting N modules).
    void BeginUpdate() { ++FUpdateLock; }
    void EndUpdate();
    // The area the wires cover (union of the stroked wires, winding fill), as of the last
    // UpdateWires; in this layer's coordinates.
    QPainterPath WireShape() const;
    int UpdateCount() const { return FUpdateCount; }

    // The path of one wire in this layer's coordinates: a straight segment or the Bezier curve.
    QPainterPath DrawWire(const TWire &wire) const;
    // The two inner control points of the curve from p0 to p3.
    static void BezierPoints(QPoint p0, QPoint p3, QPoint &p1, QPoint &p2);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FollowParent();
    QPoint EndPoint(const TConnector *c) const;
    TWire *Find(const TConnector *a, const TConnector *b) const;
    void Drop(TWire *wire); // out of the index; the list drops it at the next Compact
    void Compact() const;

    // The wires in the order they were made, with removed ones until the next Compact, and each
    // jack's wires: finding and removing a jack's wires costs its own wires, not all of them.
    mutable std::vector<std::unique_ptr<TWire>> FWires;
    mutable int FRemoved = 0;
    std::unordered_map<const TConnector *, std::vector<TWire *>> FByJack;
    bool FCurvedLines = true;
    int FWireThickness = 1;
    TColor FDefaultWireColor = clBlue;
    std::vector<QPainterPath> FShape; // stroked wires of the last UpdateWires
    QWidget *FWatched = nullptr;
    int FUpdateCount = 0;
    int FUpdateLock = 0;
    bool FUpdateDue = false;
    const TWire *FSelected = nullptr;
};

// Holds a wire layer's refresh for the lifetime of the object.
class TWireUpdateLock {
public:
    explicit TWireUpdateLock(TWireOverlay *overlay) : FOverlay(overlay) {
        if (FOverlay)
            FOverlay->BeginUpdate();
    }
    ~TWireUpdateLock() {
        if (FOverlay)
            FOverlay->EndUpdate();
    }
    TWireUpdateLock(const TWireUpdateLock &) = delete;
    TWireUpdateLock &operator=(const TWireUpdateLock &) = delete;

private:
    QPointer<TWireOverlay> FOverlay;
};
