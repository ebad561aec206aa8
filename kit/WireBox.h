// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scrolling box around one wire panel: the panel sits in the viewport, grows with its modules
// and the box scrolls over it. The box republishes the panel's settings, so a form stores them
// with the box; the panel itself is not written with the form.

#include "ClassRegistry.h"
#include "WirePanel.h"

#include <QScrollArea>

class TWireBox : public QScrollArea, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TWireBox)
public:
    explicit TWireBox(QWidget *parent = nullptr);
    ~TWireBox() override;

    TWirePanel *WirePanel() const { return FWirePanel; }

    // Forwarded to the panel; without one a read gives the default and a write is dropped.
    bool CurvedLines() const;
    void SetCurvedLines(bool value);
    int WireThickness() const;
    void SetWireThickness(int value);
    TColor DefaultWireColor() const;
    void SetDefaultWireColor(TColor value);
    int SnapX() const;
    void SetSnapX(int value);
    int SnapY() const;
    void SetSnapY(int value);
    bool SnapActive() const;
    void SetSnapActive(bool value);
    QString FileName() const;
    void SetFileName(const QString &value);
    TOnConnectionChange OnConnectionChange() const;
    void SetOnConnectionChange(TOnConnectionChange handler);

    void Notification(TComponent *component, TOperation operation) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<TWirePanel> FWirePanel;
};
