// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrafficPlot.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Stored opaque: paintEvent() uses them as they are for lines and lowers the alpha on copies for
// fills.
const QColor kNmColor(0x1F, 0x5F, 0xB4);
const QColor kPcColor(0xD0, 0x6A, 0x00);
const QColor kGapColor(0xC8, 0x00, 0x00);
const QColor kBandColor(0x1E, 0x8C, 0x3C); // the rows in the table's view

// At least this many pixels a shown bin: a bar narrower reads as noise.
constexpr int kPixelsPerBin = 3;
// On the right, room for half a time label, so the last one needs no pushing aside.
constexpr int kTopMargin = 4, kRightMargin = 18;
// One notch of the wheel shows this share of the span.
constexpr double kZoomPerNotch = 0.8;

const QString kHowTo = QStringLiteral("Click to go to the rows at that time; the wheel zooms, a drag pans, a "
                                      "double-click shows the whole session");

// 1, 2 or 5 times a power of ten, at least raw.
double NiceStep(double raw) {
    // A logarithm needs a positive argument; 1 is a usable step for an empty range.
    if (raw <= 0)
        return 1;
    // For 37 the power is 10, and of 10, 20 and 50 the last is the first to reach 37. The small
    // tolerance lets a raw value that rounding has put a hair above 20 still give 20 rather than
    // 50.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9))
            return m * power;
    // The factor 10 in the loop normally returns first; this covers what rounding in the logarithm
    // may leave over.
    return 10 * power;
}

QString RateLabel(double v) {
    if (v >= 10'000)
        return QString::number(v / 1000, 'f', 0) + QLatin1Char('k');
    // Whole thousands go without a decimal: 2000 gives "2k", 1500 gives "1.5k".
    if (v >= 1'000)
        return QString::number(v / 1000, 'f', v == std::floor(v / 1000) * 1000 ? 0 : 1) + QLatin1Char('k');
    return QString::number(v, 'g', 4);
}

QString SecondsLabel(double s, double step) {
    // As many decimals as the step needs to tell neighbouring labels apart: 0.05 gives 1.3 rounded
    // up, so two. The tolerance keeps 0.1 at one decimal when its logarithm is slightly off.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    return QString::number(s, 'f', decimals);
}

QString BinText(std::uint64_t us) {
    // 2,000,000 gives "2 s", 1,500,000 gives "1.500 s" and 250,000 gives "250 ms".
    if (us % 1'000'000 == 0)
        return QStringLiteral("%1 s").arg(us / 1'000'000);
    if (us >= 1'000'000)
        return QStringLiteral("%1 s").arg(static_cast<double>(us) / 1e6, 0, 'f', 3);
    return QStringLiteral("%1 ms").arg(us / 1000);
}

} // namespace

TTrafficPlot::TTrafficPlot(QWidget *parent) : QWidget(parent), CheckLogScale(new QCheckBox(this)) {
    setObjectName(QStringLiteral("TrafficPlot"));
    // Without tracking, moves arrive only while a button is held, and UpdateTip() would not follow
    // the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(kHowTo);
    // Qt then no longer clears the background, so paintEvent() must fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    CheckLogScale->setObjectName(QStringLiteral("CheckLogScale"));
    CheckLogScale->setText(QStringLiteral("log"));
    CheckLogScale->setToolTip(
        QStringLiteral("A logarithmic rate axis: light traffic stays in sight beside bursts"));
    CheckLogScale->setCursor(Qt::ArrowCursor);
    CheckLogScale->setFocusPolicy(Qt::TabFocus);
    CheckLogScale->adjustSize();
    connect(CheckLogScale, &QCheckBox::toggled, this, [this](bool on) {
        // LogScale_ is already up to date: nothing to redraw or report.
        if (on == LogScale_)
            return;
        LogScale_ = on;
        update();
        if (LogScaleChanged)
            LogScaleChanged(on);
    });
}

// Takes new counts, possibly for a session still growing. A zoom survives as long as the first
// message's time stays the same.
void TTrafficPlot::SetTraffic(const TTrafficCounts &traffic, std::uint64_t firstUs, std::uint64_t endUs) {
    if (firstUs != FirstUs_)
        Zoomed_ = false; // another session
    Traffic_ = traffic;
    FirstUs_ = firstUs;
    EndUs_ = endUs;
    // After the new counts and end are stored, since SetView() takes its limits from them.
    if (Zoomed_)
        SetView(ViewFromUs_, ViewToUs_); // kept inside the session
    update();
}

void TTrafficPlot::SetTimed(bool timed) {
    if (timed == Timed_)
        return;
    Timed_ = timed;
    update();
}

void TTrafficPlot::SetLogScale(bool on) {
    LogScale_ = on;
    const QSignalBlocker quiet(CheckLogScale); // the user's toggles only are told
    CheckLogScale->setChecked(on);
    update();
}

// The end of the time axis: the given end if it lies after the first message, else the end of the
// counted bins, taking one bin where none is counted.
std::uint64_t TTrafficPlot::SessionToUs() const {
    const std::uint64_t countsEnd =
        Traffic_.OriginUs() + std::max<std::uint64_t>(Traffic_.BinCount(), 1) * Traffic_.BinUs();
    const std::uint64_t end = EndUs_ > FirstUs_ ? EndUs_ : countsEnd;
    // Keeps the span above zero, which XOfTime() divides by.
    return std::max(end, FirstUs_ + 1000); // at least a millisecond
}

// Four of the stored bins, but not below a millisecond: finer than that, a zoom has no more detail
// to show. Bins of 100 ms stop it at 400 ms.
std::uint64_t TTrafficPlot::MinViewUs() const {
    return std::max<std::uint64_t>(4 * Traffic_.BinUs(), 1000);
}

// The one place that sets a zoomed range; zooming, panning and new counts go through it. It holds
// the range inside the session and no narrower than MinViewUs().
void TTrafficPlot::SetView(std::uint64_t fromUs, std::uint64_t toUs) {
    const std::uint64_t first = SessionFromUs(), last = SessionToUs(), whole = last - first;
    // A reversed or empty range counts as a span of 0 and is then widened to the smallest one.
    std::uint64_t span = toUs > fromUs ? toUs - fromUs : 0;
    span = std::max(span, MinViewUs());
    // A view of the whole session is no zoom, so it follows the session's end as that moves. This
    // branch also leaves the clamp below a valid range, since there the span is smaller than the
    // session.
    if (span >= whole) {
        Zoomed_ = false;
    } else {
        Zoomed_ = true;
        // Shifts the range instead of cutting it. In a session from 0 to 60 s, a request for 50 to
        // 70 s shows 40 to 60 s.
        ViewFromUs_ = std::clamp(fromUs, first, last - span);
        ViewToUs_ = ViewFromUs_ + span;
    }
    update();
}

void TTrafficPlot::ShowWholeSession() {
    Zoomed_ = false;
    update();
}

// Scales the span around the time under x, which stays at x unless the session's edge is in the
// way. With 0 to 10 s in view, the pointer a quarter of the way in (2.5 s) and a factor of 0.8,
// the new span is 8 s and starts at 2.5 - 0.25 * 8 = 0.5 s.
void TTrafficPlot::ZoomAt(int x, double factor) {
    const double from = static_cast<double>(ViewFromUs()), span = static_cast<double>(ViewToUs()) - from;
    const QRect a = PlotArea();
    // A pointer over the margins counts as at the nearest edge of the plot.
    const double share = std::clamp(static_cast<double>(x - a.left()) / std::max(a.width() - 1, 1), 0.0, 1.0);
    const double at = from + share * span;
    // The lower limit is applied here and not left to SetView(), which would widen the range from
    // its left edge and move the time under the pointer.
    const double newSpan = std::max(span * factor, static_cast<double>(MinViewUs()));
    // A negative start would become a huge number in the conversion to unsigned.
    const double newFrom = std::max(at - share * newSpan, 0.0);
    SetView(static_cast<std::uint64_t>(std::llround(newFrom)),
            static_cast<std::uint64_t>(std::llround(newFrom + newSpan)));
}

void TTrafficPlot::SetViewBand(std::uint64_t fromUs, std::uint64_t toUs) {
    // Spares a repaint when the rows in view have not changed.
    if (fromUs == BandFromUs_ && toUs == BandToUs_)
        return;
    BandFromUs_ = fromUs;
    BandToUs_ = toUs;
    update();
}

QRect TTrafficPlot::ViewBandRect() const {
    // A band whose start lies after its end stands for none. One outside the shown range, or in a
    // capture without times, is not drawn either.
    if (BandFromUs_ > BandToUs_ || !Timed_ || BandToUs_ < ViewFromUs() || BandFromUs_ > ViewToUs())
        return {};
    const QRect a = PlotArea();
    // Cut to the shown range first, so that both edges fall inside the plot.
    int x0 = XOf(std::max(BandFromUs_, ViewFromUs())), x1 = XOf(std::min(BandToUs_, ViewToUs()));
    // At least three pixels wide, to be seen where the rows in view pass in a moment.
    if (x1 - x0 < 2) {
        // QRect's corners are inclusive, so a difference of 2 is three pixels. Both edges at 100
        // become 99 to 101; both at a right border of 200 become 198 to 200, since the last step
        // measures back from the right.
        const int mid = (x0 + x1) / 2;
        x0 = std::max(mid - 1, a.left());
        x1 = std::min(x0 + 2, a.right());
        x0 = x1 - 2;
    }
    return QRect(QPoint(x0, a.top()), QPoint(x1, a.bottom()));
}

QSize TTrafficPlot::sizeHint() const {
    return {600, 180};
}

QSize TTrafficPlot::minimumSizeHint() const {
    const QFontMetrics fm(font());
    // Follows PlotArea(): the space it leaves above and below the plot, plus about two lines of
    // text for the plot itself. A change of the margins there belongs here too.
    return {240, kTopMargin + TopRowHeight() + 4 + 2 * fm.height() + 2 * fm.height() + 8};
}

int TTrafficPlot::LeftMargin() const {
    const QFontMetrics fm(font());
    // Measured from a fixed sample and not from the labels shown, so the plot's left edge stays
    // put while the rates change.
    return fm.horizontalAdvance(QStringLiteral("000.0k")) + 8;
}

int TTrafficPlot::TopRowHeight() const {
    return std::max(QFontMetrics(font()).height(), CheckLogScale->sizeHint().height());
}

QRect TTrafficPlot::PlotArea() const {
    const QFontMetrics fm(font());
    // Above: the axis title, the legend and the scale's switch; below: the time labels and the
    // axis title.
    const int top = kTopMargin + TopRowHeight() + 4;
    const int bottom = 2 * fm.height() + 6;
    // Built from two corners, both of which belong to the area; hence the width() - 1 wherever
    // times are mapped to pixels.
    return QRect(QPoint(LeftMargin(), top), QPoint(width() - kRightMargin, height() - bottom));
}

// The start of the view falls on the area's left pixel and its end on the right one. Times outside
// the view give positions outside the area, which the painting relies on its clip to cut. The
// fraction is kept for the curves; XOf() rounds it.
double TTrafficPlot::XOfTime(double timeUs) const {
    const QRect a = PlotArea();
    const double from = static_cast<double>(ViewFromUs()), span = static_cast<double>(ViewToUs()) - from;
    return a.left() + (timeUs - from) / span * (a.width() - 1);
}

// The inverse of XOfTime(), with no value for a position outside the plot or a plot too narrow to
// divide by.
std::optional<std::uint64_t> TTrafficPlot::TimeAt(int x) const {
    const QRect a = PlotArea();
    if (x < a.left() || x > a.right() || a.width() <= 1)
        return std::nullopt;
    const double share = static_cast<double>(x - a.left()) / (a.width() - 1);
    return ViewFromUs() +
           static_cast<std::uint64_t>(std::llround(share * static_cast<double>(ViewToUs() - ViewFromUs())));
}

int TTrafficPlot::XOf(std::uint64_t timeUs) const {
    return static_cast<int>(std::lround(XOfTime(static_cast<double>(timeUs))));
}

// The width of a drawn bin: a multiple of the stored bins' width, so that callers get the factor
// back by dividing. An area 600 pixels wide asks for 200 bins at most.
std::uint64_t TTrafficPlot::ShownBinUs() const {
    const auto most = static_cast<std::uint64_t>(std::max(PlotArea().width() / kPixelsPerBin, 1));
    return Traffic_.BinUs() * Traffic_.FactorFor(ViewToUs() - ViewFromUs(), most);
}

std::vector<double> TTrafficPlot::ShownRates(std::uint8_t sourceIndex) const {
    return Traffic_.Rates(sourceIndex, ShownBinUs() / Traffic_.BinUs());
}

std::vector<bool> TTrafficPlot::ShownGaps() const {
    return Traffic_.Gaps(ShownBinUs() / Traffic_.BinUs());
}

// The index, counted from the counts' origin, of the bin that holds the session's end: 10.5 s
// after the origin with bins of 1 s gives 10. It may lie past the last counted bin, so users check
// it against the size of the rates.
std::size_t TTrafficPlot::PartialBin() const {
    const std::uint64_t end = SessionToUs(), origin = Traffic_.OriginUs();
    return static_cast<std::size_t>((end > origin ? end - origin : 0) / ShownBinUs());
}

// First and last bin in view, both included. Times before the origin count as bin 0, and the last
// may exceed the counts, so loops also stop at the vector's size.
std::pair<std::size_t, std::size_t> TTrafficPlot::BinsInView(std::uint64_t shownBinUs) const {
    const std::uint64_t origin = Traffic_.OriginUs();
    const auto binOf = [&](std::uint64_t t) {
        return static_cast<std::size_t>((t > origin ? t - origin : 0) / shownBinUs);
    };
    return {binOf(ViewFromUs()), binOf(ViewToUs())};
}

std::vector<TTrafficPlot::TTimeTick> TTrafficPlot::TimeTicks() const {
    const QFontMetrics fm(font());
    const QRect a = PlotArea();
    const double spanS = static_cast<double>(ViewToUs() - ViewFromUs()) / 1e6;
    // The step widens until its labels (as many decimals as it needs) fit side by side.
    const double startS = static_cast<double>(ViewFromUs() - std::min(ViewFromUs(), FirstUs_)) / 1e6;
    // Starts from about one tick in 40 pixels: 60 s over 800 pixels is 3 s a tick, rounded up to 5
    // s.
    double step = NiceStep(spanS / std::max(a.width() / 40, 1));
    int labelWidth = 0;
    for (int tries = 0; tries < 30; ++tries) {
        // Measured on the latest time in view, the one with the most digits.
        labelWidth = fm.horizontalAdvance(SecondsLabel(startS + spanS, step)) + 12;
        if (spanS / step * labelWidth <= a.width())
            break;
        // The extra hundredth pushes the step past its own value, so NiceStep() returns the next
        // one up: 5 becomes 5.05, which gives 10.
        step = NiceStep(step * 1.01);
    }
    std::vector<TTimeTick> ticks;
    // Begins at the first multiple of the step in view: a view from 12.3 s with a step of 5 starts
    // at 15. The tolerances keep a tick that lies exactly on either edge.
    for (double s = std::ceil(startS / step - 1e-9) * step; s <= startS + spanS * (1 + 1e-9); s += step) {
        const int x = a.left() + static_cast<int>(std::lround((s - startS) / spanS * (a.width() - 1)));
        // Kept inside the widget; one pushed onto the label before it goes without (its line stays).
        const int left = std::clamp(x - labelWidth / 2, 0, std::max(width() - labelWidth, 0));
        QRect label(left, a.bottom() + 3, labelWidth, fm.height());
        // A tick without a label stores a null rectangle, which intersects nothing, so the tick
        // after it can be labelled again.
        if (!ticks.empty() && label.intersects(ticks.back().Label))
            label = QRect();
        ticks.push_back({x, label, label.isNull() ? QString() : SecondsLabel(s, step)});
    }
    return ticks;
}

// Works out the axis limits from the largest and the smallest non-zero rate in view. Both kinds of
// axis come out with a range above zero, which YOf() divides by.
TTrafficPlot::TRateAxis TTrafficPlot::RateAxis(double top, double smallest) const {
    const QFontMetrics fm(font());
    const QRect a = PlotArea();
    TRateAxis axis;
    axis.Log = LogScale_;
    if (LogScale_) {
        // From the decade of the smallest rate shown (1/s at most) to that above the largest.
        axis.LowDecade =
            smallest > 0 ? std::min(0, static_cast<int>(std::floor(std::log10(smallest) + 1e-9))) : 0;
        // At least one decade above the lowest. Rates from 0.05 to 350 give the decades -2 to 3,
        // an axis from 0.01 to 1000.
        axis.HighDecade =
            std::max(axis.LowDecade + 1, static_cast<int>(std::ceil(std::log10(std::max(top, 1.0)) - 1e-9)));
        return axis;
    }
    // A little room above the largest, so that its bin does not run into the frame.
    top = std::max(top * 1.04, 1.0);
    // One tick for each text line with 6 pixels of air, from 1 to 5 of them.
    const int yTicks = std::clamp(a.height() / (fm.height() + 6), 1, 5);
    axis.Step = NiceStep(top / yTicks);
    // Rounded up to a whole step so that the top tick is the axis's end. A largest rate of 100
    // becomes 104; with 5 ticks that is 20.8 each, a step of 50 and a maximum of 150.
    axis.Max = std::max(axis.Step * std::ceil(top / axis.Step - 1e-9), axis.Step);
    return axis;
}

// Looks only at the bins in view, so the axis adapts when the user zooms or pans.
TTrafficPlot::TRateAxis TTrafficPlot::AxisInView(std::uint64_t factor,
                                                 const std::vector<double> (&rates)[2]) const {
    const auto [first, last] = BinsInView(factor * Traffic_.BinUs());
    double top = 0, smallest = 0;
    for (const auto &r : rates)
        for (std::size_t b = first; b <= last && b < r.size(); ++b) {
            top = std::max(top, r[b]);
            // Zero rates are passed over: they have no logarithm and would set no lowest decade.
            if (r[b] > 0 && (smallest == 0 || r[b] < smallest))
                smallest = r[b];
        }
    return RateAxis(top, smallest);
}

// Turns a rate into a share of the axis and measures it up from the bottom edge. On a logarithmic
// axis from 1 to 1000, a rate of 10 sits a third of the way up; a rate of 0 sits on the bottom.
int TTrafficPlot::YOf(const TRateAxis &axis, const QRect &a, double rate) const {
    double share;
    if (axis.Log)
        share = rate <= 0
                    ? 0
                    : std::clamp((std::log10(rate) - axis.LowDecade) / (axis.HighDecade - axis.LowDecade),
                                 0.0, 1.0);
    else
        share = rate / axis.Max;
    return a.bottom() - static_cast<int>(std::lround(share * a.height()));
}

// Collects the rates and the axis anew for a single value; paintEvent() works them out once and
// uses the other overload.
int TTrafficPlot::YOf(double rate) const {
    const std::uint64_t factor = ShownBinUs() / Traffic_.BinUs();
    const std::vector<double> rates[2] = {Traffic_.Rates(0, factor), Traffic_.Rates(1, factor)};
    return YOf(AxisInView(factor, rates), PlotArea(), rate);
}

void TTrafficPlot::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const QSize s = CheckLogScale->sizeHint();
    // No layout holds the check box, so it is placed by hand at the right of the top row;
    // paintEvent() puts the legend to the left of it.
    CheckLogScale->setGeometry(width() - 4 - s.width(), kTopMargin + (TopRowHeight() - s.height()) / 2,
                               s.width(), s.height());
}

// Paints from back to front: background, axes and titles, legend, then inside the clip the band,
// the gaps and the curves, and last the frame and any notice. Later parts cover earlier ones, so
// the order matters.
void TTrafficPlot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics fm(font());
    const QRect a = PlotArea();
    const QColor text = palette().color(QPalette::Text);
    const QColor grid = palette().color(QPalette::Mid);
    QColor minorGrid = grid;
    minorGrid.setAlpha(90);

    // The shown bins' width, worked out once: it needs the plot's area, measured from the font.
    const std::uint64_t shownBinUs = ShownBinUs();
    const std::uint64_t factor = shownBinUs / Traffic_.BinUs();
    const std::vector<double> rates[2] = {Traffic_.Rates(0, factor), Traffic_.Rates(1, factor)};
    const std::vector<bool> gaps = Traffic_.Gaps(factor);
    const TRateAxis axis = AxisInView(factor, rates);
    const auto yOf = [&](double v) { return YOf(axis, a, v); };

    // The rate axis: as many ticks as fit, a label each, kept within the plot's height: clear of the
    // title above and the time labels below.
    const auto rateTick = [&](double v, bool labelled) {
        const int y = yOf(v);
        p.setPen(labelled ? grid : minorGrid);
        p.drawLine(a.left(), y, a.right(), y);
        if (!labelled)
            return;
        p.setPen(text);
        // The inner maximum keeps the clamp's upper bound from falling below its lower one when
        // the plot is shorter than a line of text.
        const int labelTop =
            std::clamp(y - fm.height() / 2, a.top(), std::max(a.bottom() + 1 - fm.height(), a.top()));
        p.drawText(QRect(0, labelTop, a.left() - 5, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   RateLabel(v));
    };
    if (!Timed_) {
        // No axes to read: all of it is at time 0.
    } else if (axis.Log) {
        const int decades = axis.HighDecade - axis.LowDecade;
        // Every decade labelled where they have room, else every other one; 2 and 5 between them
        // as lines while the decades are far enough apart.
        const int every = a.height() / decades >= fm.height() + 2 ? 1 : 2;
        for (int d = axis.LowDecade; d <= axis.HighDecade; ++d) {
            const double v = std::pow(10.0, d);
            // Counted from the lowest decade, so with every other one labelled the lowest still
            // has its label; the highest gets one in either case.
            rateTick(v, (d - axis.LowDecade) % every == 0 || d == axis.HighDecade);
            if (d < axis.HighDecade && a.height() / decades >= 24)
                for (const double m : {2.0, 5.0})
                    rateTick(m * v, false);
        }
    } else {
        // The tolerance keeps the top tick when adding the steps up has drifted slightly past the
        // maximum.
        for (double v = 0; v <= axis.Max * (1 + 1e-9); v += axis.Step)
            rateTick(v, true);
    }

    // The time axis: seconds since the first message, labels that never touch.
    for (const TTimeTick &tick : Timed_ ? TimeTicks() : std::vector<TTimeTick>()) {
        p.setPen(grid);
        p.drawLine(tick.X, a.top(), tick.X, a.bottom() + 3);
        p.setPen(text);
        if (!tick.Label.isNull())
            p.drawText(tick.Label, Qt::AlignCenter, tick.Text);
    }
    // The axes' titles, shorter where the plot is narrow: the units stay.
    const auto fitting = [&](std::initializer_list<QString> texts, int room) {
        // The texts run from longest to shortest; the last is used even when it does not fit.
        for (const QString &t : texts)
            if (fm.horizontalAdvance(t) <= room)
                return t;
        return *(texts.end() - 1);
    };
    const QString timeTitle =
        Zoomed_ ? fitting({QStringLiteral("time since the first message (s), zoomed: double-click shows all"),
                           QStringLiteral("time (s), zoomed: double-click shows all"),
                           QStringLiteral("time (s), zoomed")},
                          width() - kRightMargin - 4)
                : fitting({QStringLiteral("time since the first message (s)"), QStringLiteral("time (s)")},
                          width() - kRightMargin - 4);
    p.drawText(QRect(0, a.bottom() + 3 + fm.height(), width() - kRightMargin, fm.height()), Qt::AlignRight,
               timeTitle);

    // The legend, top right, left of the scale's switch; the band's entry goes first when room is short.
    const struct {
        const char *Name;
        QColor Color;
    } legend[] = {{"nm", kNmColor}, {"pc", kPcColor}, {"gap", kGapColor}, {"in view", kBandColor}};
    // The 24 pixels an entry are the 14 for its swatch and the 10 between entries that the drawing
    // loop below steps over; change them together.
    const auto legendWidth = [&](std::size_t entries) {
        int w = 0;
        for (std::size_t i = 0; i < entries; ++i)
            w += fm.horizontalAdvance(QString::fromLatin1(legend[i].Name)) + 24;
        return w;
    };
    const int legendRight = CheckLogScale->geometry().left() - 10;
    const QString bin = BinText(shownBinUs);
    const QString scale = axis.Log ? QStringLiteral(", log") : QString();
    const int titleRoom = legendRight - legendWidth(3) - 12;
    std::size_t entries = std::size(legend);
    // Fitted to the room left beside all four entries, so the wording is shortened before the
    // legend loses its last entry.
    const QString rateTitle =
        fitting({QStringLiteral("messages per second (%1 bins%2)").arg(bin, scale),
                 QStringLiteral("msg/s (%1 bins%2)").arg(bin, scale), QStringLiteral("msg/s")},
                titleRoom - (legendWidth(4) - legendWidth(3)));
    if (fm.horizontalAdvance(rateTitle) + 12 + legendWidth(4) > legendRight - 4)
        entries = 3;
    p.setPen(text);
    p.drawText(QRect(4, kTopMargin, width() - 8, TopRowHeight()), Qt::AlignLeft | Qt::AlignVCenter,
               rateTitle);
    int x = legendRight;
    const int swatchTop = kTopMargin + TopRowHeight() / 2 - 4;
    // Drawn from right to left, so the last entry comes first. The index is unsigned, hence the
    // test before the decrement. Indexes 2 and 3 below mean the gap and the band, so the order of
    // the table matters.
    for (std::size_t i = entries; i-- > 0;) {
        const QString name = QString::fromLatin1(legend[i].Name);
        x -= fm.horizontalAdvance(name);
        p.setPen(text);
        p.drawText(QRect(x, kTopMargin, fm.horizontalAdvance(name), TopRowHeight()),
                   Qt::AlignLeft | Qt::AlignVCenter, name);
        x -= 14;
        QColor fill = legend[i].Color;
        // The gap's swatch stays opaque and has no line on top, unlike the curves and the band.
        if (i != 2)
            fill.setAlpha(i == 3 ? 60 : 70);
        p.fillRect(QRect(x, swatchTop, 10, 8), fill);
        if (i != 2) {
            p.setPen(QPen(legend[i].Color, 1.5));
            p.drawLine(x, swatchTop, x + 9, swatchTop);
        }
        x -= 10;
    }

    p.save();
    // Bins at the edges of the view reach beyond it; the clip keeps them off the margins.
    p.setClipRect(a);
    const auto [firstBin, lastBin] = BinsInView(shownBinUs);
    const double origin = static_cast<double>(Traffic_.OriginUs());
    // The left edge of bin b; that of b + 1 is its right edge.
    const auto xOfBin = [&](std::size_t b) { return XOfTime(origin + static_cast<double>(b * shownBinUs)); };

    // Where the rows in the table's view lie.
    const QRect band = ViewBandRect();
    if (!band.isNull()) {
        QColor fill = kBandColor;
        fill.setAlpha(50);
        p.fillRect(band, fill);
        fill.setAlpha(170);
        p.setPen(fill);
        p.drawLine(band.topLeft(), band.bottomLeft());
        p.drawLine(band.topRight(), band.bottomRight());
    }

    // Gaps under the curves: a red band over each bin a gap touches, at least two pixels wide.
    QColor gapBand = kGapColor;
    gapBand.setAlpha(60);
    for (std::size_t b = firstBin; b <= lastBin && b < gaps.size() && Timed_; ++b) {
        if (!gaps[b])
            continue;
        const int x0 = static_cast<int>(std::lround(xOfBin(b)));
        const int x1 = std::max(static_cast<int>(std::lround(xOfBin(b + 1))), x0 + 2);
        // The corners are inclusive, so the band ends one pixel before x1, where the next bin
        // begins.
        p.fillRect(QRect(QPoint(x0, a.top()), QPoint(x1 - 1, a.bottom())), gapBand);
        p.fillRect(QRect(QPoint(x0, a.top()), QPoint(x1 - 1, a.top() + 3)), kGapColor);
    }

    // The two sources alike: step curves, lightly filled beneath, the larger drawn first. The bin
    // the session ends in is hatched: it has not run its whole width.
    const std::size_t partial = PartialBin();
    // Sources by index, 1 for nm and 0 for pc. The one with fewer messages is drawn last and stays
    // visible on top.
    std::uint8_t order[2] = {1, 0};
    if (Traffic_.Messages(0) > Traffic_.Messages(1))
        std::swap(order[0], order[1]);
    for (const std::uint8_t source : order) {
        const std::vector<double> &r = rates[source];
        if (r.empty() || !Timed_ || firstBin >= r.size())
            continue;
        const QColor line = source == 1 ? kNmColor : kPcColor;
        QColor fill = line;
        fill.setAlpha(55);
        // One past the last full bin to draw: it stops at the view, at the counts and before the
        // bin the session ends in, which is drawn apart below.
        const std::size_t end = std::min({lastBin + 1, r.size(), partial});
        if (firstBin < end) {
            // Starts and ends on the bottom edge so that the fill closes there; two points at the
            // same height for each bin make the steps.
            QPainterPath path(QPointF(xOfBin(firstBin), a.bottom()));
            for (std::size_t b = firstBin; b < end; ++b) {
                path.lineTo(xOfBin(b), yOf(r[b]));
                path.lineTo(xOfBin(b + 1), yOf(r[b]));
            }
            path.lineTo(xOfBin(end), a.bottom());
            p.fillPath(path, fill);
            p.setPen(QPen(line, 1.5));
            p.drawPath(path);
        }
        // Drawn only if it was counted, lies in view and has messages.
        if (partial < r.size() && partial >= firstBin && partial <= lastBin && r[partial] > 0) {
            const QRectF last(QPointF(xOfBin(partial), yOf(r[partial])),
                              QPointF(xOfBin(partial + 1), a.bottom()));
            p.fillRect(last, QBrush(line, Qt::BDiagPattern));
            p.setPen(QPen(line, 1.5, Qt::DashLine));
            p.drawLine(last.topLeft(), last.topRight());
            p.drawLine(last.topLeft(), last.bottomLeft());
        }
    }
    p.restore();
    p.setPen(text);
    p.drawRect(a.adjusted(0, 0, -1, 0));

    if (!Timed_) {
        p.drawText(a, Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("The capture has no times (raw bytes or hex text): nothing to plot"));
    } else if (Traffic_.Messages(0) + Traffic_.Messages(1) == 0) {
        p.drawText(a, Qt::AlignCenter, QStringLiteral("no messages"));
    }
}

// Keeps the pointer's position and the view as they are now. Whether this becomes a click or a
// drag is settled by the later moves and the release.
void TTrafficPlot::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    event->accept();
    Pressed_ = true;
    Dragging_ = false;
    PressX_ = static_cast<int>(event->position().x());
    PressFromUs_ = ViewFromUs();
    PressToUs_ = ViewToUs();
}

void TTrafficPlot::mouseMoveEvent(QMouseEvent *event) {
    const int x = static_cast<int>(event->position().x());
    if (Pressed_ && (event->buttons() & Qt::LeftButton)) {
        // Small jitters of the hand still count as a click. Once past the distance the press stays
        // a drag, even if the pointer returns, and even in an unzoomed view, where there is
        // nothing to pan.
        if (!Dragging_ && std::abs(x - PressX_) >= QApplication::startDragDistance()) {
            Dragging_ = true;
            setCursor(Qt::ClosedHandCursor);
        }
        if (Dragging_ && Zoomed_) {
            // The time under the pointer stays under it.
            const double span = static_cast<double>(PressToUs_ - PressFromUs_);
            // Dragging right shows earlier times: 100 pixels over a plot 501 wide with 10 s in
            // view shift it by -2 s.
            const double shift =
                -static_cast<double>(x - PressX_) * span / std::max(PlotArea().width() - 1, 1);
            const double from = std::max(static_cast<double>(PressFromUs_) + shift, 0.0);
            // Reckoned from the view at the press and not from the previous move, so rounding does
            // not add up and the span stays exactly the same.
            SetView(static_cast<std::uint64_t>(std::llround(from)),
                    static_cast<std::uint64_t>(std::llround(from)) + (PressToUs_ - PressFromUs_));
        }
        event->accept();
        return;
    }
    UpdateTip(x);
    QWidget::mouseMoveEvent(event);
}

void TTrafficPlot::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !Pressed_)
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    // Read before the flags are cleared, which in turn happens before the callback runs.
    const bool clicked = !Dragging_;
    Pressed_ = Dragging_ = false;
    setCursor(Qt::PointingHandCursor);
    if (!clicked)
        return;
    const std::optional<std::uint64_t> t = TimeAt(static_cast<int>(event->position().x()));
    if (t && TimeClicked)
        TimeClicked(*t);
}

// The first click of the pair has already been reported by its release. This handler does not set
// Pressed_, so the second release reports nothing.
void TTrafficPlot::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    event->accept();
    ShowWholeSession();
}

void TTrafficPlot::wheelEvent(QWheelEvent *event) {
    const int delta = event->angleDelta().y();
    // A purely horizontal turn, or a capture without times, is left to the parent widgets.
    if (delta == 0 || !Timed_)
        return QWidget::wheelEvent(event);
    event->accept();
    // Qt reports 120 units a notch: one notch forward gives 0.8, one back 1.25, and finer devices
    // the fractions between.
    ZoomAt(static_cast<int>(event->position().x()), std::pow(kZoomPerNotch, delta / 120.0));
}

void TTrafficPlot::UpdateTip(int x) {
    const std::optional<std::uint64_t> t = TimeAt(x);
    if (!t || Traffic_.BinCount() == 0 || !Timed_) {
        setToolTip(kHowTo);
        return;
    }
    const std::uint64_t shownBinUs = ShownBinUs(), factor = shownBinUs / Traffic_.BinUs();
    const std::uint64_t origin = Traffic_.OriginUs();
    // The same reckoning as in BinsInView(), so the tip reads the bin drawn under the pointer.
    const std::size_t bin = static_cast<std::size_t>((*t > origin ? *t - origin : 0) / shownBinUs);
    const std::vector<double> nm = Traffic_.Rates(1, factor), pc = Traffic_.Rates(0, factor);
    const std::vector<bool> gaps = Traffic_.Gaps(factor);
    const double s = static_cast<double>(*t - std::min(*t, FirstUs_)) / 1e6;
    // A bin beyond the counts reads as a rate of 0 instead of reaching past the vectors.
    QString tip =
        QStringLiteral("%1 s: nm %2/s, pc %3/s")
            .arg(s, 0, 'f', 3)
            .arg(RateLabel(bin < nm.size() ? nm[bin] : 0), RateLabel(bin < pc.size() ? pc[bin] : 0));
    if (bin < gaps.size() && gaps[bin])
        tip += QStringLiteral(", a gap");
    if (bin == PartialBin())
        tip += QStringLiteral(" (the session ends in this bin)");
    setToolTip(tip + QLatin1Char('\n') + kHowTo);
}
