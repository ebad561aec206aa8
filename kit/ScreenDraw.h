// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Figures drawn "on the screen" during a drag: the straight drag line of a connector, the dotted
// outlines of dragged modules and the selection band of a wire panel.
//
// A program cannot draw on the screen under X11 or Wayland, so the figures live on a transparent,
// mouse-transparent layer over the top-level window of the widget that draws them. The contract of
// inverting drawing is kept: drawing a figure that is shown already erases it, so the drag code can
// draw at the old place to erase and at the new place to show, exactly as with inverted pixels.

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <vector>

struct TScreenFigure {
    enum TKind { fkLine, fkFocusRect };
    TKind Kind = fkLine;
    QPoint From, To; // lines, in screen coordinates
    QRect Rect;      // focus rectangles, in screen coordinates
    QRect Clip;      // screen coordinates; empty for none
    bool operator==(const TScreenFigure &other) const = default;
};

class TScreenCanvas : public QWidget {
    Q_OBJECT
public:
    // A solid one-pixel line from one screen point to another, over the window of context.
    static void DrawXorLine(QWidget *context, QPoint from, QPoint to);
    // A dotted focus rectangle (screen coordinates), clipped to clip (screen coordinates).
    static void DrawFocusRect(QWidget *context, const QRect &rect, const QRect &clip);
    // The figures shown over the window of context now (for tests).
    static std::vector<TScreenFigure> Figures(QWidget *context);
    // The layer of context's window, or nullptr when there is none yet.
    static TScreenCanvas *Of(QWidget *context);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TScreenCanvas(QWidget *window);
    static TScreenCanvas *Obtain(QWidget *context);
    void Toggle(const TScreenFigure &figure);

    std::vector<TScreenFigure> FFigures;
};

// The kit-wide drag point: the end of a connector's drag line (screen coordinates) and the offset
// of a wire panel's selection band. Only one drag runs at a time: the pressed control holds the
// mouse.
extern QPoint KitDragPoint;

// The screen cursor by kit cursor number (see KitResources.h); 0 gives back the normal cursors.
// Shown as an application override cursor while a drag is in progress.
void SetScreenCursor(int number);
int ScreenCursor(); // the number set last (0 when none)
