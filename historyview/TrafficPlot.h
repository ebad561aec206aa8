// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The traffic plot: messages per second of nm and of pc over the session's time span, the bins that
// hold a gap marked in red, and a band over the times of the rows in the table's view. The time axis
// spans the whole session whatever the filter counts, so that two filters compare by eye; the wheel
// zooms it around the pointer, a drag pans, a double-click shows the whole session again, and a
// click asks for the rows at that time. The rate axis is linear or logarithmic (light traffic
// beside bursts). Drawn with QPainter: the counts come binned already, two step curves and a few
// marks are all there is, and the plot has to stay legible in the few pixels the History window
// can spare (axes with units, ticks that never crowd).

#include "TrafficCounts.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;

class TTrafficPlot : public QWidget {
public:
    explicit TTrafficPlot(QWidget *parent = nullptr);

    // The traffic of the rows shown; firstUs: the session's first message, time 0 on the axis;
    // endUs: the session's last message (0: where the counts end). The axis spans the session; a
    // zoomed view stays where it is.
    void SetTraffic(const TTrafficCounts &traffic, std::uint64_t firstUs, std::uint64_t endUs = 0);
    const TTrafficCounts &Traffic() const { return Traffic_; }
    // False for a capture whose messages have no times (raw bytes, hex text): nothing to plot.
    void SetTimed(bool timed);

    // The session's span on the store's time base, and the part of it the axis shows.
    std::uint64_t SessionFromUs() const { return FirstUs_; }
    std::uint64_t SessionToUs() const;
    std::uint64_t ViewFromUs() const { return Zoomed_ ? ViewFromUs_ : SessionFromUs(); }
    std::uint64_t ViewToUs() const { return Zoomed_ ? ViewToUs_ : SessionToUs(); }
    bool Zoomed() const { return Zoomed_; }
    // Shows [fromUs, toUs] (kept inside the session, at least a few bins wide).
    void SetView(std::uint64_t fromUs, std::uint64_t toUs);
    void ShowWholeSession();
    // Zooms by factor (below 1: in) keeping the time at widget x where it is.
    void ZoomAt(int x, double factor);

    // The times of the rows in the table's view, drawn as a band; a null band (from > to) hides it.
    void SetViewBand(std::uint64_t fromUs, std::uint64_t toUs);
    void ClearViewBand() { SetViewBand(1, 0); }
    // The band as drawn; null when there is none or it is out of view.
    QRect ViewBandRect() const;

    // The rate axis logarithmic (decades from the smallest rate shown up to the largest).
    bool LogScale() const { return LogScale_; }
    void SetLogScale(bool on);
    QCheckBox *const CheckLogScale;
    // The user switched the scale.
    std::function<void(bool on)> LogScaleChanged;

    // Where the curves are drawn, inside the axes.
    QRect PlotArea() const;
    // The time (on the store's time base) at a widget x inside the plot area.
    std::optional<std::uint64_t> TimeAt(int x) const;
    int XOf(std::uint64_t timeUs) const;
    // The bins drawn at the widget's width and the view's span: their width, and for every shown
    // bin from the origin the rate in messages per second of a source (TTrafficCounts::Rates) and
    // whether a gap touches it.
    std::uint64_t ShownBinUs() const;
    std::vector<double> ShownRates(std::uint8_t sourceIndex) const;
    std::vector<bool> ShownGaps() const;
    // The shown bin the session ends in (drawn hatched: it has not run its whole width).
    std::size_t PartialBin() const;
    // The y of a rate inside the plot area, on the scale drawn (linear or log).
    int YOf(double rate) const;

    // The ticks of the time axis and their labels, as drawn (a null label where there is no room).
    struct TTimeTick {
        int X;
        QRect Label;
        QString Text;
    };
    std::vector<TTimeTick> TimeTicks() const;

    // The left button was clicked (not dragged) at this time.
    std::function<void(std::uint64_t timeUs)> TimeClicked;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int LeftMargin() const;
    int TopRowHeight() const;
    std::uint64_t MinViewUs() const;
    // The rate axis for rates up to top (and at least bottom above 0, for the log scale).
    struct TRateAxis {
        bool Log = false;
        double Max = 1, Step = 1;          // linear
        int LowDecade = 0, HighDecade = 1; // log: 10^LowDecade .. 10^HighDecade
    };
    TRateAxis RateAxis(double top, double smallest) const;
    // The axis for the rates in view.
    TRateAxis AxisInView(std::uint64_t factor, const std::vector<double> (&rates)[2]) const;
    int YOf(const TRateAxis &axis, const QRect &area, double rate) const;
    // The shown bins [first, last] the view touches.
    std::pair<std::size_t, std::size_t> BinsInView(std::uint64_t shownBinUs) const;
    double XOfTime(double timeUs) const;
    void UpdateTip(int x);

    TTrafficCounts Traffic_;
    std::uint64_t FirstUs_ = 0, EndUs_ = 0;
    bool Timed_ = true;
    bool Zoomed_ = false;
    std::uint64_t ViewFromUs_ = 0, ViewToUs_ = 0;
    std::uint64_t BandFromUs_ = 1, BandToUs_ = 0;
    bool LogScale_ = false;
    // A press of the left button: where, and the view then; a drag once it moved far enough.
    bool Pressed_ = false, Dragging_ = false;
    int PressX_ = 0;
    std::uint64_t PressFromUs_ = 0, PressToUs_ = 0;
};
