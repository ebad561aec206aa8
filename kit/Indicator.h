// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picture lamps: TCustomIndicator draws one of two shared kit pictures by its Active state.

#include "ClassRegistry.h"
#include "Component.h"

#include <QPixmap>
#include <QWidget>

class TCustomIndicator : public QWidget, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TCustomIndicator)
public:
    explicit TCustomIndicator(QWidget *parent = nullptr);

    bool Active() const { return FActive; }
    void SetActive(bool value); // repaints only on a change

    // A disabled lamp lets the mouse through to whatever lies beneath it.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);

    const QPixmap &ActiveImage() const { return FActiveImage; }
    const QPixmap &InactiveImage() const { return FInactiveImage; }

    int PaintCount() const { return FPaintCount; } // paint events handled so far

protected:
    // Derived constructors call Construct(), which asks ChooseImages for the pictures and sizes
    // the lamp to the larger of them. (A base constructor cannot reach the derived override.)
    void Construct();
    virtual void ChooseImages() = 0;
    void paintEvent(QPaintEvent *event) override;

    QPixmap FActiveImage;
    QPixmap FInactiveImage;

private:
    bool FActive = false;
    bool FEnabled = true;
    int FPaintCount = 0;
};

// The plain on/off lamp (kit pictures 5 lit and 6 dark, 9 x 4).
class TIndicator : public TCustomIndicator {
    Q_OBJECT
    KORVANE_COMPONENT(TIndicator)
public:
    explicit TIndicator(QWidget *parent = nullptr);

protected:
    void ChooseImages() override;
};
