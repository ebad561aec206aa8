// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The traffic plot: messages per second of nm and of pc over the session's time span, the bins that
// hold a gap marked in red. A click asks for the rows at that time. Drawn with QPainter: the counts
// come binned already, two step lines and a few marks are all there is, and the plot has to stay
// legible in the few pixels the History window can spare (axes with units, ticks that never
// crowd).

#include "TrafficCounts.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TTrafficPlot : public QWidget {
public:
    explicit TTrafficPlot(QWidget *parent = nullptr);

    // The traffic of the rows shown; firstUs: the session's first message, time 0 on the axis.
    void SetTraffic(const TTrafficCounts &traffic, std::uint64_t firstUs);
    const TTrafficCounts &Traffic() const { return Traffic_; }

    // Where the curves are drawn, inside the axes.
    QRect PlotArea() const;
    // The time (on the store's time base) at a widget x inside the plot area.
    std::optional<std::uint64_t> TimeAt(int x) const;
    int XOf(std::uint64_t timeUs) const;
    // The bins drawn at the widget's width: how many of the counts' bins each takes, and the rates
    // in messages per second of a source in each.
    std::uint64_t ShownBinUs() const;
    std::vector<double> ShownRates(std::uint8_t sourceIndex) const;
    std::vector<bool> ShownGaps() const;

    // The ticks of the time axis and their labels, as drawn (a null label where there is no room).
    struct TTimeTick {
        int X;
        QRect Label;
        QString Text;
    };
    std::vector<TTimeTick> TimeTicks() const;

    // The left button was pressed at this time.
    std::function<void(std::uint64_t timeUs)> TimeClicked;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    std::uint64_t SpanUs() const;
    int LeftMargin() const;
    // The same for shown bins of factor counted bins each (what ShownBinUs gives, worked out once).
    std::vector<double> ShownRates(std::uint8_t sourceIndex, std::uint64_t factor) const;
    std::vector<bool> ShownGaps(std::uint64_t factor) const;

    TTrafficCounts Traffic_;
    std::uint64_t FirstUs_ = 0;
};
