// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The surface on which modules are placed and wired. It owns its modules and one wire layer, is
// the authority for connections (connectors ask it by message before every change, and
// OnConnectionChange decides), offers the snap grid, selects modules by a band dragged over its
// empty surface (or one wire by a click on it) and grows to hold its modules.

#include "ClassRegistry.h"
#include "KitGeometry.h"

#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

class TConnector;
class TCustomModule;
class TWireOverlay;
class TWirePanel;
struct TObjectNode;

// Messages a connector sends to its nearest wire panel.
enum : int {
    WPM_CONNECT = 0x0400,    // (asking connector, other) -> 1 to allow
    WPM_DISCONNECT = 0x0401, // (asking connector, other) -> 1 to allow
    WPM_WIRECOLOR = 0x0402,  // (connector, new colour)
    WPM_HIGHLIGHT = 0x0403,  // ()
    WPM_SHOWWIRES = 0x0404,  // (connector, nonzero to show)
};

enum TConnectOp { coConnect, coDisconnect };
using TOnConnectionChange = std::function<void(TWirePanel *aSender, TConnectOp aConnectOp, TConnector *aSrc,
                                               TConnector *aDst, bool &DoIt)>;

class TWirePanel : public QWidget, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TWirePanel)
public:
    explicit TWirePanel(QWidget *parent = nullptr);
    ~TWirePanel() override;

    // The message handler: connector = WParam; other connector or value = LParam.
    std::intptr_t WireMessage(int message, TConnector *connector, TConnector *other, std::intptr_t value = 0);

    TWireOverlay *Overlay() const { return FOverlay; }
    TOnConnectionChange OnConnectionChange;

    int ModuleCount() const { return static_cast<int>(FModules.size()); }
    TCustomModule *GetModule(int index) const;
    void FreeModule(int index);
    void DeleteAllModules();
    int WireCount() const;
    TConnector *WireSrc(int index) const;
    TConnector *WireDst(int index) const;
    void ConnectPair(TConnector *a, TConnector *b);
    void UpdateWires();
    void RemoveWiresOf(const TConnector *c);
    void FitToModules();
    // Selects the modules the rectangle touches (corners in any order) and deselects the others.
    void SelectModulesInRect(RoraviVe::TKitRect r);

    bool CurvedLines() const;
    void SetCurvedLines(bool value);
    int WireThickness() const;
    void SetWireThickness(int value);
    TColor DefaultWireColor() const;
    void SetDefaultWireColor(TColor value);
    int SnapX() const { return FSnapX; }
    void SetSnapX(int value) { FSnapX = value; }
    int SnapY() const { return FSnapY; }
    void SetSnapY(int value) { FSnapY = value; }
    bool SnapActive() const { return FSnapActive; }
    void SetSnapActive(bool value) { FSnapActive = value; }
    QString FileName() const { return FFileName; }
    void SetFileName(const QString &name) { FFileName = name; }
    bool Tracking() const { return FTracking; }
    QPoint BandStart() const { return FBandStart; }

    // The band: hooks for derived panels.
    virtual void BandStarted(QPoint start);
    virtual void BandFinished(QPoint offset);
    virtual void DrawBand(QPoint offset);

    // Patch files (PatchStream.cpp). A connection is written "Module.Connector Module.Connector".
    const QStringList &PendingConnections() const { return FPendingConnections; }
    TValue WriteConnections() const;
    void ReadConnections(const TValue &list);
    void MakePendingConnections();
    void ConnectFromText(const QString &line);
    void RenameModules();
    virtual void Save();
    virtual void SaveToFile(const QString &name);
    virtual void LoadFromFile(const QString &name);
    // The same without a file: the text a save writes, and loading such a text (FileName is
    // left as it is). Errors as for the file.
    QByteArray SaveToText();
    void LoadFromText(const QByteArray &text);
    void Loaded() override;

    void Notification(TComponent *component, TOperation operation) override;
    TComponent *ExistingChild(const QString &name, const TComponentClass &cls) const override;

    // The scrolling container a widget sits in: its parent, or its parent's parent when the parent
    // is that container's viewport. nullptr when neither scrolls.
    static QWidget *ScrollingContainerOf(QWidget *w);

protected:
    void BeforeDestruction() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Many modules come or go at once: the panel is fitted once, when the last of these ends.
    class TBulkChange {
    public:
        explicit TBulkChange(TWirePanel *panel, bool hide = true);
        ~TBulkChange();
        TBulkChange(const TBulkChange &) = delete;
        TBulkChange &operator=(const TBulkChange &) = delete;

    private:
        QPointer<TWirePanel> FPanel;
        bool FHidden = false, FHadFocus = false;
    };
    void WatchParent();
    void LoadFromTree(TObjectNode &tree);

    bool FTracking = false;
    TWireOverlay *FOverlay = nullptr;
    std::vector<TCustomModule *> FModules;
    std::unordered_set<const TCustomModule *> FModuleSet; // the same modules, to ask "is it here?" cheaply
    QStringList FPendingConnections; // "Connections" read and not yet made (patch files)
    bool FKeepPendingConnections = false; // a panel read aside by LoadFromFile: connect on the target
    QString FFileName;
    int FSnapX = 250;
    int FSnapY = 15;
    bool FSnapActive = true;
    QPoint FBandStart;
    QWidget *FWatched = nullptr;
    bool FFitting = false;
    int FBulk = 0;
};

// A snap step as a stream gives it: 1 to MaxSnapStep, else EPropertyError.
int SnapStepFromValue(const TValue &value);

// The first wire panel among the widget's parents (not the widget itself): the panel a jack or
// module asks, and the one that draws its wires.
TWirePanel *NearestWirePanel(const QWidget *widget);
