// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrafficPlot.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

const QColor kNmColor(0x1F, 0x5F, 0xB4);
const QColor kPcColor(0xD0, 0x6A, 0x00);
const QColor kGapColor(0xC8, 0x00, 0x00);

// At least this many pixels a shown bin: a bar narrower reads as noise.
constexpr int kPixelsPerBin = 3;
// On the right, room for half a time label, so the last one needs no pushing aside.
constexpr int kTopMargin = 4, kRightMargin = 18;

// 1, 2 or 5 times a power of ten, at least raw.
double NiceStep(double raw) {
    if (raw <= 0)
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9))
            return m * power;
    return 10 * power;
}

QString RateLabel(double v) {
    if (v >= 10'000)
        return QString::number(v / 1000, 'f', 0) + QLatin1Char('k');
    if (v >= 1'000)
        return QString::number(v / 1000, 'f', v == std::floor(v / 1000) * 1000 ? 0 : 1) + QLatin1Char('k');
    return QString::number(v, 'g', 4);
}

QString SecondsLabel(double s, double step) {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    return QString::number(s, 'f', decimals);
}

QString BinText(std::uint64_t us) {
    if (us % 1'000'000 == 0)
        return QStringLiteral("%1 s").arg(us / 1'000'000);
    if (us >= 1'000'000)
        return QStringLiteral("%1 s").arg(static_cast<double>(us) / 1e6, 0, 'f', 3);
    return QStringLiteral("%1 ms").arg(us / 1000);
}

} // namespace

TTrafficPlot::TTrafficPlot(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TrafficPlot"));
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Click to go to the rows at that time"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTrafficPlot::SetTraffic(const TTrafficCounts &traffic, std::uint64_t firstUs) {
    Traffic_ = traffic;
    FirstUs_ = firstUs;
    update();
}

QSize TTrafficPlot::sizeHint() const {
    return {600, 130};
}

QSize TTrafficPlot::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {240, 4 * fm.height() + 24};
}

std::uint64_t TTrafficPlot::SpanUs() const {
    return std::max<std::uint64_t>(Traffic_.BinCount(), 1) * Traffic_.BinUs();
}

int TTrafficPlot::LeftMargin() const {
    const QFontMetrics fm(font());
    return fm.horizontalAdvance(QStringLiteral("000.0k")) + 8;
}

QRect TTrafficPlot::PlotArea() const {
    const QFontMetrics fm(font());
    // Above: the axis title and the legend; below: the time labels and the axis title.
    const int top = kTopMargin + fm.height() + 4;
    const int bottom = 2 * fm.height() + 6;
    return QRect(QPoint(LeftMargin(), top), QPoint(width() - kRightMargin, height() - bottom));
}

std::optional<std::uint64_t> TTrafficPlot::TimeAt(int x) const {
    const QRect a = PlotArea();
    if (x < a.left() || x > a.right() || a.width() <= 1)
        return std::nullopt;
    const double share = static_cast<double>(x - a.left()) / (a.width() - 1);
    return Traffic_.OriginUs() + static_cast<std::uint64_t>(share * static_cast<double>(SpanUs()));
}

int TTrafficPlot::XOf(std::uint64_t timeUs) const {
    const QRect a = PlotArea();
    const double at = timeUs > Traffic_.OriginUs() ? static_cast<double>(timeUs - Traffic_.OriginUs()) : 0.0;
    return a.left() + static_cast<int>(std::lround(at / static_cast<double>(SpanUs()) * (a.width() - 1)));
}

std::uint64_t TTrafficPlot::ShownBinUs() const {
    const std::size_t most = static_cast<std::size_t>(std::max(PlotArea().width() / kPixelsPerBin, 1));
    std::uint64_t factor = 1;
    while (Traffic_.BinCount() > most * factor)
        factor *= 2;
    return Traffic_.BinUs() * factor;
}

std::vector<double> TTrafficPlot::ShownRates(std::uint8_t sourceIndex) const {
    return ShownRates(sourceIndex, ShownBinUs() / Traffic_.BinUs());
}

std::vector<double> TTrafficPlot::ShownRates(std::uint8_t sourceIndex, std::uint64_t factor) const {
    std::vector<double> out((Traffic_.BinCount() + factor - 1) / factor, 0.0);
    for (std::size_t b = 0; b < Traffic_.BinCount(); ++b)
        out[b / factor] += Traffic_.Count(sourceIndex, b);
    // The last shown bin may reach past the session's end: its rate is over the time it covers.
    for (std::size_t b = 0; b < out.size(); ++b) {
        const std::uint64_t bins = std::min<std::uint64_t>(factor, Traffic_.BinCount() - b * factor);
        out[b] /= static_cast<double>(bins * Traffic_.BinUs()) / 1e6;
    }
    return out;
}

std::vector<bool> TTrafficPlot::ShownGaps() const {
    return ShownGaps(ShownBinUs() / Traffic_.BinUs());
}

std::vector<bool> TTrafficPlot::ShownGaps(std::uint64_t factor) const {
    std::vector<bool> out((Traffic_.BinCount() + factor - 1) / factor, false);
    for (std::size_t b = 0; b < Traffic_.BinCount(); ++b)
        if (Traffic_.GapBits(b))
            out[b / factor] = true;
    return out;
}

std::vector<TTrafficPlot::TTimeTick> TTrafficPlot::TimeTicks() const {
    const QFontMetrics fm(font());
    const QRect a = PlotArea();
    const double spanS = static_cast<double>(SpanUs()) / 1e6;
    // The step widens until its labels (as many decimals as it needs) fit side by side.
    double step = NiceStep(spanS / std::max(a.width() / 40, 1));
    int labelWidth = 0;
    for (int tries = 0; tries < 30; ++tries) {
        labelWidth = fm.horizontalAdvance(SecondsLabel(spanS, step)) + 12;
        if (spanS / step * labelWidth <= a.width())
            break;
        step = NiceStep(step * 1.01);
    }
    const double startS =
        static_cast<double>(Traffic_.OriginUs() - std::min(Traffic_.OriginUs(), FirstUs_)) / 1e6;
    std::vector<TTimeTick> ticks;
    for (double s = std::ceil(startS / step) * step; s <= startS + spanS * (1 + 1e-9); s += step) {
        const int x = a.left() + static_cast<int>(std::lround((s - startS) / spanS * (a.width() - 1)));
        // Kept inside the widget; one pushed onto the label before it goes without (its line stays).
        const int left = std::clamp(x - labelWidth / 2, 0, std::max(width() - labelWidth, 0));
        QRect label(left, a.bottom() + 3, labelWidth, fm.height());
        if (!ticks.empty() && label.intersects(ticks.back().Label))
            label = QRect();
        ticks.push_back({x, label, label.isNull() ? QString() : SecondsLabel(s, step)});
    }
    return ticks;
}

void TTrafficPlot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics fm(font());
    const QRect a = PlotArea();
    const QColor text = palette().color(QPalette::Text);
    const QColor grid = palette().color(QPalette::Mid);

    // The shown bins' width and the span, worked out once: each needs the plot's area, measured
    // from the font.
    const std::uint64_t shownBinUs = ShownBinUs(), spanUs = SpanUs();
    const std::uint64_t factor = shownBinUs / Traffic_.BinUs();
    const std::vector<double> rates[2] = {ShownRates(0, factor), ShownRates(1, factor)};
    const std::vector<bool> gaps = ShownGaps(factor);
    double top = 0;
    for (const auto &r : rates)
        for (const double v : r)
            top = std::max(top, v);

    // The rate axis: as many ticks as fit, a label each.
    const int yTicks = std::clamp(a.height() / (fm.height() + 6), 1, 5);
    const double yStep = NiceStep(std::max(top, 1.0) / yTicks);
    const double yMax = std::max(yStep * std::ceil(std::max(top, 1.0) / yStep), yStep);
    const auto yOf = [&](double v) {
        return a.bottom() - static_cast<int>(std::lround(v / yMax * a.height()));
    };
    p.setPen(text);
    for (double v = 0; v <= yMax * (1 + 1e-9); v += yStep) {
        const int y = yOf(v);
        p.setPen(grid);
        p.drawLine(a.left(), y, a.right(), y);
        p.setPen(text);
        // Beside its line, but kept within the plot's height: clear of the title above and the
        // time labels below.
        const int labelTop = std::clamp(y - fm.height() / 2, a.top(), std::max(a.bottom() + 1 - fm.height(), a.top()));
        p.drawText(QRect(0, labelTop, a.left() - 5, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   RateLabel(v));
    }

    // The time axis: seconds since the first message, labels that never touch.
    for (const TTimeTick &tick : TimeTicks()) {
        p.setPen(grid);
        p.drawLine(tick.X, a.top(), tick.X, a.bottom() + 3);
        p.setPen(text);
        if (!tick.Label.isNull())
            p.drawText(tick.Label, Qt::AlignCenter, tick.Text);
    }
    // The axes' titles, shorter where the plot is narrow: the units stay.
    const auto fitting = [&](std::initializer_list<QString> texts, int room) {
        for (const QString &t : texts)
            if (fm.horizontalAdvance(t) <= room)
                return t;
        return *(texts.end() - 1);
    };
    const QString timeTitle =
        fitting({QStringLiteral("time since the first message (s)"), QStringLiteral("time (s)")},
                width() - kRightMargin - 4);
    p.drawText(QRect(0, a.bottom() + 3 + fm.height(), width() - kRightMargin, fm.height()), Qt::AlignRight,
               timeTitle);
    const QString bin = BinText(shownBinUs);
    const int legendWidth = fm.horizontalAdvance(QStringLiteral("nm pc gap")) + 3 * 24;
    const QString rateTitle = fitting({QStringLiteral("messages per second (%1 bins)").arg(bin),
                                       QStringLiteral("msg/s (%1 bins)").arg(bin), QStringLiteral("msg/s")},
                                      width() - legendWidth - 12);
    p.drawText(QRect(4, kTopMargin, width() - 8, fm.height()), Qt::AlignLeft, rateTitle);

    // Gaps under the curves: a red band over each bin a gap touches, at least two pixels wide.
    const std::size_t bins = gaps.size();
    const auto xOfBin = [&](std::size_t b) {
        return a.left() + static_cast<int>(std::lround(static_cast<double>(b) * shownBinUs /
                                                       static_cast<double>(spanUs) * (a.width() - 1)));
    };
    QColor band = kGapColor;
    band.setAlpha(60);
    for (std::size_t b = 0; b < bins; ++b) {
        if (!gaps[b])
            continue;
        const int x0 = xOfBin(b), x1 = std::max(xOfBin(b + 1), x0 + 2);
        p.fillRect(QRect(QPoint(x0, a.top()), QPoint(x1 - 1, a.bottom())), band);
        p.fillRect(QRect(QPoint(x0, a.top()), QPoint(x1 - 1, a.top() + 3)), kGapColor);
    }

    // The two sources as step lines, nm filled lightly beneath.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const std::uint8_t source : {std::uint8_t{1}, std::uint8_t{0}}) {
        const std::vector<double> &r = rates[source];
        if (r.empty())
            continue;
        QPainterPath path(QPointF(a.left(), a.bottom()));
        for (std::size_t b = 0; b < r.size(); ++b) {
            path.lineTo(xOfBin(b), yOf(r[b]));
            path.lineTo(std::min(xOfBin(b + 1), a.right()), yOf(r[b]));
        }
        path.lineTo(a.right(), a.bottom());
        const QColor line = source == 1 ? kNmColor : kPcColor;
        if (source == 1) {
            QColor fill = line;
            fill.setAlpha(45);
            p.fillPath(path, fill);
        }
        p.setPen(QPen(line, 1.5));
        p.drawPath(path);
    }
    p.setPen(text);
    p.drawRect(a.adjusted(0, 0, -1, 0));

    // The legend, top right.
    const struct {
        const char *Name;
        QColor Color;
    } legend[] = {{"nm", kNmColor}, {"pc", kPcColor}, {"gap", kGapColor}};
    int x = width() - kRightMargin;
    for (auto it = std::rbegin(legend); it != std::rend(legend); ++it) {
        const QString name = QString::fromLatin1(it->Name);
        x -= fm.horizontalAdvance(name);
        p.setPen(text);
        p.drawText(QRect(x, kTopMargin, fm.horizontalAdvance(name), fm.height()), Qt::AlignLeft, name);
        x -= 14;
        p.fillRect(QRect(x, kTopMargin + fm.height() / 2 - 4, 10, 8), it->Color);
        x -= 10;
    }

    if (Traffic_.Messages(0) + Traffic_.Messages(1) == 0) {
        p.setPen(text);
        p.drawText(a, Qt::AlignCenter, QStringLiteral("no messages"));
    }
}

void TTrafficPlot::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const std::optional<std::uint64_t> t = TimeAt(static_cast<int>(event->position().x()));
    if (!t)
        return QWidget::mousePressEvent(event);
    event->accept();
    if (TimeClicked)
        TimeClicked(*t);
}

void TTrafficPlot::mouseMoveEvent(QMouseEvent *event) {
    const std::optional<std::uint64_t> t = TimeAt(static_cast<int>(event->position().x()));
    if (!t || Traffic_.BinCount() == 0)
        return QWidget::mouseMoveEvent(event);
    const std::uint64_t shownBinUs = ShownBinUs(), factor = shownBinUs / Traffic_.BinUs();
    const std::size_t bin = static_cast<std::size_t>((*t - Traffic_.OriginUs()) / shownBinUs);
    const std::vector<double> nm = ShownRates(1, factor), pc = ShownRates(0, factor);
    const std::vector<bool> gaps = ShownGaps(factor);
    if (bin >= nm.size())
        return;
    const double s = static_cast<double>(*t - std::min(*t, FirstUs_)) / 1e6;
    QString tip = QStringLiteral("%1 s: nm %2/s, pc %3/s")
                      .arg(s, 0, 'f', 3)
                      .arg(RateLabel(nm[bin]), RateLabel(pc[bin]));
    if (gaps[bin])
        tip += QStringLiteral(", a gap");
    setToolTip(tip + QStringLiteral("\nClick to go to the rows at that time"));
}
