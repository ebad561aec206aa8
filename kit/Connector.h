// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Jacks: TConnector (abstract), TInput (round) and TOutput (square). Every connection is recorded
// on both sides; the connectors reachable through connections form a net, which takes the
// WireColor of the output that drives it. Before a connection is made or removed the connector
// asks its nearest wire panel, which may refuse and which draws the wires.

#include "ClassRegistry.h"
#include "KitResources.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

class TWirePanel;

class TConnector : public QWidget, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TConnector)
public:
    explicit TConnector(QWidget *parent = nullptr);
    ~TConnector() override;

    const TKitBitmap *Bitmap() const { return FBitmap; }
    bool MultiDrag() const { return FMultiDrag; }
    bool Dragging() const { return FDragging; }
    bool Connected() const { return FConnected; }
    bool Highlighted() const { return FHighlighted; }
    const std::vector<TConnector *> &Connections() const { return FConnections; }
    TColor WireColor() const { return FWireColor; }
    void SetWireColor(TColor value);

    // The nearest wire panel among the parents, or nullptr.
    TWirePanel *Panel() const;
    // Asks the nearest wire panel (WPM_CONNECT / WPM_DISCONNECT); without one, true only while
    // this connector is being destroyed.
    bool AskPanel(int message, TConnector *other);
    bool IsConnectedTo(const TConnector *other) const;
    bool Connect(TConnector *other);    // true when the connection exists afterwards by this call
    bool Disconnect(TConnector *other); // true when it was removed
    void AddBackLink(TConnector *other);
    void RemoveBackLink(TConnector *other);
    // Removes every connection, last first. One the panel refuses is skipped, so the loop ends.
    void DisconnectAll();
    // Moves every connection to target, last first: a refused disconnection is skipped and not
    // connected to target.
    void MoveConnectionsTo(TConnector *target);
    void ConnectTo(TConnector *target);
    // The first output reachable through connections, depth first in connection order. Every
    // connector is visited at most once, without recursion: meshes and long chains end at once.
    TConnector *FindOutput();
    bool HasOutput() { return FindOutput() != nullptr; }
    TColor NetColor();
    void SetConnected(bool value);
    // Highlights or unhighlights the whole net (iteratively), then one wire refresh.
    void SetHighlighted(bool value);
    QPoint CentrePoint() const { return {width() / 2, height() / 2}; }

    // Called when this jack, or the module it sits on, has been placed elsewhere: when its nearest
    // wire panel is no longer the one that holds its wires, the wires leave that panel; connections
    // that now reach a jack of another panel are cut (each jack asks only its own panel, so none
    // could ever remove them), and those that came along are drawn on the new panel, if it agrees.
    void FollowPanel();

    // The acceptance rule for a drop of source on target. Jacks of two different wire panels are
    // never joined.
    static bool CanConnect(TConnector *target, TConnector *source);
    // The connector under a screen point: the wire layer is passed over, disabled controls count.
    static TConnector *ConnectorAt(QPoint screenPoint, QWidget *window = nullptr);
    // Kit-wide nesting counter of SetHighlighted: the wire refresh runs only at depth 0.
    static int HighlightNesting;

    virtual void ChooseBitmap() = 0;
    virtual bool IsOutput() const { return false; }

protected:
    void SetBitmap(int resourceNumber);
    // The jack picture for the wire colour: first for red, then blue, yellow and grey, two apart.
    void SetBitmapByColor(int first);
    void SizeToBitmap();
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void BeginDrag(QPoint screenPoint, bool multi);
    void DrawDragLine();
    void Detach(); // destruction: leave every other connector's list, whatever the panel says
    // Visits the connections last first; when a visit removed others, the walk goes on from the
    // new end, so it ends whatever the panel answers.
    template <class F> void ForEachConnectionFromLast(F visit);

    const TKitBitmap *FBitmap = nullptr;
    bool FMultiDrag = false;
    bool FDragging = false;
    bool FConnected = false;
    bool FHighlighted = false;
    std::vector<TConnector *> FConnections;
    QPointer<TWirePanel> FWiresOn; // the panel whose wire layer draws this jack's connections
    std::uint64_t FVisitMark = 0;
    TColor FWireColor = 0;
};

class TInput : public TConnector {
    Q_OBJECT
    KORVANE_COMPONENT(TInput)
public:
    explicit TInput(QWidget *parent = nullptr);
    void ChooseBitmap() override;
};

class TOutput : public TConnector {
    Q_OBJECT
    KORVANE_COMPONENT(TOutput)
public:
    explicit TOutput(QWidget *parent = nullptr);
    void ChooseBitmap() override;
    bool IsOutput() const override { return true; }
};
