// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryDelegate.h"

#include <QFontMetrics>
#include <QPainter>

void THistoryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.canConvert<QBrush>())
        painter->fillRect(option.rect, background.value<QBrush>());
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const QRect room = option.rect.adjusted(3, 0, -3, 0);
    const int charWidth = std::max(1, option.fontMetrics.horizontalAdvance(QLatin1Char('0')));
    const int fits = std::max(0, room.width() / charWidth);
    const QString shown = text.size() <= fits ? text
                          : fits > 0          ? text.left(fits - 1) + QChar(0x2026)
                                              : QString();
    // The view paints with its own font, the monospaced one; the grid sets its pen for each line.
    painter->setPen(foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                    : option.palette.color(QPalette::Text));
    // A line of a fixed-pitch font is placed by counting its characters: the plain drawText, without
    // the layout of a text in a rectangle.
    const auto align = static_cast<Qt::Alignment>(index.data(Qt::TextAlignmentRole).toInt());
    const int x =
        align & Qt::AlignRight ? room.right() + 1 - static_cast<int>(shown.size()) * charWidth : room.left();
    const int y =
        room.top() + (room.height() - option.fontMetrics.height()) / 2 + option.fontMetrics.ascent();
    painter->drawText(QPoint(x, y), shown);
}
