// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paints the History table's cells: the text in the monospaced font, cut to what fits by counting
// characters, on the row's background. The style's own item painting lays out every cell's whole
// text to elide it, which costs more than the rest of a screen of rows.

#include <QStyledItemDelegate>

class THistoryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
