// SPDX-License-Identifier: GPL-3.0-or-later
#include "Connector.h"

#include "ErrorReport.h"
#include "ScreenDraw.h"
#include "WireOverlay.h"
#include "WirePanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

int TConnector::HighlightNesting = 0;

namespace {
std::uint64_t VisitEpoch = 0;
} // namespace

KORVANE_DEFINE_ABSTRACT_CLASS(TConnector, TControlClass(), [](TPropertyTable &t) {
    t.Color(QStringLiteral("WireColor"), &TConnector::WireColor, &TConnector::SetWireColor,
            Default(ColorToValue(clBlue)));
})
KORVANE_DEFINE_CLASS(TInput, TComponentClassOf<TConnector>(), [](TPropertyTable &) {})
KORVANE_DEFINE_CLASS(TOutput, TComponentClassOf<TConnector>(), [](TPropertyTable &) {})

TConnector::TConnector(QWidget *parent) : QWidget(parent), TComponent(this) {
    setAttribute(Qt::WA_NoSystemBackground);
}

template <class F> void TConnector::ForEachConnectionFromLast(F visit) {
    for (std::size_t i = FConnections.size(); i > 0;) {
        if (i > FConnections.size()) { // the visit removed others meanwhile
            i = FConnections.size();
            continue;
        }
        --i;
        visit(FConnections[i]);
    }
}

TConnector::~TConnector() {
    BeginDestruction();
    Detach();
}

void TConnector::Detach() {
    // Ask the panel for each connection as usual; whatever it answers or throws, no other
    // connector keeps a link to this one, and no wire keeps pointing at it.
    ForEachConnectionFromLast([this](TConnector *c) {
        try {
            Disconnect(c);
        } catch (...) {
            // Never out of a destructor, and no message box (an event loop) inside one either.
            ReportCurrentExceptionLater();
        }
    });
    const std::vector<TConnector *> left = FConnections;
    FConnections.clear();
    for (TConnector *c : left)
        c->RemoveBackLink(this);
    if (TWirePanel *panel = Panel()) {
        panel->RemoveWiresOf(this);
        if (!panel->Destroying())
            panel->UpdateWires(); // its module may have dropped the wires already, unseen
    }
}

void TConnector::SetBitmap(int resourceNumber) {
    FBitmap = KitBitmap(resourceNumber);
}

void TConnector::SetBitmapByColor(int first) {
    switch (WireColor()) {
    case clRed:
        SetBitmap(first);
        break;
    case clBlue:
        SetBitmap(first + 2);
        break;
    case clYellow:
        SetBitmap(first + 4);
        break;
    default:
        SetBitmap(first + 6);
        break;
    }
}

void TConnector::SizeToBitmap() {
    resize(FBitmap ? FBitmap->Width() : 10, FBitmap ? FBitmap->Height() : 10);
}

TInput::TInput(QWidget *parent) : TConnector(parent) {
    ChooseBitmap(); // the colour is still 0 here: the grey picture gives the size
    SizeToBitmap();
    SetWireColor(clBlue);
}

void TInput::ChooseBitmap() {
    SetBitmapByColor(12);
}

TOutput::TOutput(QWidget *parent) : TConnector(parent) {
    ChooseBitmap();
    SizeToBitmap();
    SetWireColor(clBlue);
}

void TOutput::ChooseBitmap() {
    SetBitmapByColor(13);
}

TWirePanel *TConnector::Panel() const {
    return NearestWirePanel(this);
}

bool TConnector::AskPanel(int message, TConnector *other) {
    if (TWirePanel *panel = Panel())
        return panel->WireMessage(message, this, other) != 0;
    return Destroying();
}

bool TConnector::IsConnectedTo(const TConnector *other) const {
    return std::find(FConnections.begin(), FConnections.end(), other) != FConnections.end();
}

bool TConnector::Connect(TConnector *other) {
    // A connector never joins itself: that would be a wire from a jack to the same jack. Nor one
    // of another panel: that panel's wires would outlive the jack's (each jack asks its own).
    if (!other || other == this || IsConnectedTo(other) || Panel() != other->Panel())
        return false;
    if (!AskPanel(WPM_CONNECT, other))
        return false;
    FConnections.push_back(other);
    FWiresOn = Panel();
    other->AddBackLink(this);
    SetConnected(true);
    return true;
}

bool TConnector::Disconnect(TConnector *other) {
    if (!IsConnectedTo(other) || !AskPanel(WPM_DISCONNECT, other))
        return false;
    FConnections.erase(std::find(FConnections.begin(), FConnections.end(), other));
    other->RemoveBackLink(this);
    SetConnected(!FConnections.empty());
    return true;
}

void TConnector::AddBackLink(TConnector *other) {
    if (!IsConnectedTo(other))
        FConnections.push_back(other);
    FWiresOn = Panel();
    SetConnected(true);
}

void TConnector::FollowPanel() {
    TWirePanel *now = Panel();
    TWirePanel *before = FWiresOn;
    FWiresOn = now;
    if (now == before || FConnections.empty())
        return;
    const auto staysHere = [now](const TConnector *c) { return now && c->Panel() == now; };
    // The ends of each wire that comes along, as they were drawn.
    std::vector<std::pair<TConnector *, TConnector *>> along;
    for (TConnector *c : FConnections) {
        if (!staysHere(c))
            continue;
        const TWire *w = before && before->Overlay() ? before->Overlay()->WireBetween(this, c) : nullptr;
        along.emplace_back(w ? w->Src : this, w ? w->Dst : c);
    }
    if (before && !before->Destroying()) {
        // The panel left behind hears of the connections it loses; its answer cannot keep them.
        for (TConnector *c : std::vector<TConnector *>(FConnections)) {
            if (staysHere(c) || !IsConnectedTo(c))
                continue;
            try {
                before->WireMessage(WPM_DISCONNECT, this, c);
            } catch (...) {
                ReportCurrentExceptionLater();
            }
        }
    }
    if (before)
        before->RemoveWiresOf(this);
    // Those that came along are drawn here if this panel agrees (a driven net's wire starts at the
    // end asked second); the others are cut.
    for (auto [src, dst] : along) {
        if (!IsConnectedTo(src == this ? dst : src) || !now->Overlay() || now->Overlay()->WireBetween(src, dst))
            continue;
        const bool driven = dst->HasOutput();
        bool agreed = false;
        try {
            agreed = now->WireMessage(WPM_CONNECT, driven ? dst : src, driven ? src : dst) != 0;
        } catch (...) {
            ReportCurrentExceptionLater();
        }
        if (!agreed) {
            TConnector *c = src == this ? dst : src;
            FConnections.erase(std::find(FConnections.begin(), FConnections.end(), c));
            c->RemoveBackLink(this);
        }
    }
    ForEachConnectionFromLast([&](TConnector *c) {
        if (staysHere(c))
            return;
        FConnections.erase(std::find(FConnections.begin(), FConnections.end(), c));
        c->RemoveBackLink(this);
    });
    SetConnected(!FConnections.empty());
    if (before && !before->Destroying())
        before->UpdateWires();
    if (now)
        now->UpdateWires();
}

bool TConnector::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        FollowPanel();
    return QWidget::event(event);
}

void TConnector::RemoveBackLink(TConnector *other) {
    SetConnected(false); // false then true: the partner repaints even when it stays connected
    auto it = std::find(FConnections.begin(), FConnections.end(), other);
    if (it != FConnections.end())
        FConnections.erase(it);
    SetConnected(!FConnections.empty());
}

void TConnector::DisconnectAll() {
    // Last first; a refused one is skipped, so the walk ends whatever the panel answers.
    ForEachConnectionFromLast([this](TConnector *c) { Disconnect(c); });
}

void TConnector::MoveConnectionsTo(TConnector *target) {
    if (!target) {
        DisconnectAll();
        return;
    }
    if (target == this)
        return;
    ForEachConnectionFromLast([this, target](TConnector *c) {
        if (Disconnect(c))
            target->Connect(c); // Connect refuses c == target: the target keeps no link to itself
    });
}

void TConnector::ConnectTo(TConnector *target) {
    if (target && CanConnect(target, this))
        Connect(target);
}

TConnector *TConnector::FindOutput() {
    const std::uint64_t mark = ++VisitEpoch;
    std::vector<TConnector *> stack{this};
    while (!stack.empty()) {
        TConnector *c = stack.back();
        stack.pop_back();
        if (c->FVisitMark == mark)
            continue;
        c->FVisitMark = mark;
        if (c->IsOutput())
            return c;
        // Pushed in reverse, taken in connection order: the same order as a recursive walk.
        for (auto it = c->FConnections.rbegin(); it != c->FConnections.rend(); ++it)
            if ((*it)->FVisitMark != mark)
                stack.push_back(*it);
    }
    return nullptr;
}

TColor TConnector::NetColor() {
    TConnector *o = FindOutput();
    return o ? o->WireColor() : clBlue;
}

void TConnector::SetConnected(bool value) {
    if (value == FConnected)
        return;
    FConnected = value;
    update();
}

void TConnector::SetHighlighted(bool value) {
    if (value != FHighlighted) {
        ++HighlightNesting;
        std::vector<TConnector *> stack{this};
        while (!stack.empty()) {
            TConnector *c = stack.back();
            stack.pop_back();
            if (c->FHighlighted == value)
                continue; // already changed (or was so before): the walk stops there
            c->FHighlighted = value;
            c->update();
            for (auto it = c->FConnections.rbegin(); it != c->FConnections.rend(); ++it)
                if ((*it)->FHighlighted != value)
                    stack.push_back(*it);
        }
        --HighlightNesting;
    }
    if (HighlightNesting == 0)
        if (TWirePanel *panel = Panel())
            panel->WireMessage(WPM_HIGHLIGHT, nullptr, nullptr);
}

void TConnector::SetWireColor(TColor value) {
    if (value == FWireColor)
        return;
    FWireColor = value;
    if (TWirePanel *panel = Panel())
        panel->WireMessage(WPM_WIRECOLOR, this, nullptr, value);
    update();
}

bool TConnector::CanConnect(TConnector *target, TConnector *source) {
    if (!source || !target || target->Panel() != source->Panel())
        return false;
    if (target != source && (!target->HasOutput() || !source->HasOutput()))
        return true;
    return source->FMultiDrag && source->IsOutput();
}

namespace {
bool PassedOverByHitTest(QWidget *w) {
    return dynamic_cast<TWireOverlay *>(w) || dynamic_cast<TScreenCanvas *>(w);
}

// The topmost visible child of w under a point of w (the wire layer passed over), or nullptr.
QWidget *ChildUnder(QWidget *w, QPoint p) {
    const QObjectList &children = w->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto *c = qobject_cast<QWidget *>(*it);
        if (!c || c->isWindow() || c->isHidden() || PassedOverByHitTest(c))
            continue;
        const QPoint q = p - c->pos();
        if (!c->rect().contains(q))
            continue;
        if (!c->mask().isEmpty() && !c->mask().contains(q))
            continue;
        return c;
    }
    return nullptr;
}
} // namespace

TConnector *TConnector::ConnectorAt(QPoint screenPoint, QWidget *window) {
    QWidget *w = window ? window->window() : nullptr;
    if (!w || !w->geometry().contains(screenPoint))
        w = QApplication::topLevelAt(screenPoint);
    if (!w)
        return nullptr;
    // Written over the geometry: childAt skips mouse-transparent widgets, and disabled jacks count.
    QPoint p = w->mapFromGlobal(screenPoint);
    if (!w->rect().contains(p))
        return nullptr;
    while (QWidget *c = ChildUnder(w, p)) {
        p -= c->pos();
        w = c;
    }
    return dynamic_cast<TConnector *>(w);
}

void TConnector::paintEvent(QPaintEvent *) {
    ChooseBitmap();
    QPainter p(this);
    if (FBitmap)
        p.drawPixmap(0, 0, FBitmap->Picture);
    if (FHighlighted || FConnected) {
        const QColor fill = FHighlighted ? QColor(Qt::white) : ColorToQColor(NetColor());
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(fill);
        // The ellipse inscribed in (2, 2, Width - 2, Height - 2), right and bottom exclusive.
        p.drawEllipse(QRect(2, 2, width() - 5, height() - 5));
    }
}

void TConnector::DrawDragLine() {
    TScreenCanvas::DrawXorLine(this, mapToGlobal(CentrePoint()), KitDragPoint);
}

void TConnector::BeginDrag(QPoint screenPoint, bool multi) {
    FDragging = true;
    FMultiDrag = multi;
    KitDragPoint = screenPoint;
    DrawDragLine();
    SetHighlighted(true);
    SetScreenCursor(FMultiDrag ? crWireMultiDrag : crWireDrag);
}

void TConnector::mousePressEvent(QMouseEvent *event) {
    event->accept(); // a press on a jack is not a press on its module
    if (event->button() != Qt::LeftButton)
        return;
    try {
        if (FDragging) { // a press while a drag runs (another button went down first): start anew
            DrawDragLine();
        }
        BeginDrag(event->globalPosition().toPoint(), false);
    } catch (...) {
        ReportCurrentException();
    }
}

void TConnector::mouseDoubleClickEvent(QMouseEvent *event) {
    // The second press of a double-click: Qt delivers it as a press, then as this event.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    try {
        if (FDragging) {
            FMultiDrag = true;
            SetScreenCursor(crWireMultiDrag);
        } else {
            BeginDrag(event->globalPosition().toPoint(), true);
        }
    } catch (...) {
        ReportCurrentException();
    }
}

void TConnector::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (!FDragging)
        return;
    try {
        DrawDragLine();
        KitDragPoint = event->globalPosition().toPoint();
        DrawDragLine();
        TConnector *t = ConnectorAt(KitDragPoint, this);
        if (t && CanConnect(t, this))
            SetScreenCursor(FMultiDrag ? crWireMultiInsert : crWireInsert);
        else
            SetScreenCursor(FMultiDrag ? crWireMultiDrag : crWireDrag);
    } catch (...) {
        ReportCurrentException();
    }
}

void TConnector::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (!FDragging)
        return;
    try {
        SetHighlighted(false);
        DrawDragLine();
        FDragging = false;
        SetScreenCursor(crDefault);
        const QPoint at = event->globalPosition().toPoint();
        TConnector *t = ConnectorAt(at, this);
        if (t && !CanConnect(t, this) && t != this)
            t = nullptr;
        if (FMultiDrag)
            MoveConnectionsTo(t);
        else
            ConnectTo(t);
    } catch (...) {
        FDragging = false;
        SetScreenCursor(crDefault);
        ReportCurrentException();
    }
}
