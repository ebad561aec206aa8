// SPDX-License-Identifier: GPL-3.0-or-later
#include "RadioGroup.h"

#include <QEvent>
#include <QRadioButton>

#include <algorithm>

TRadioGroup::TRadioGroup(const QString &caption, QWidget *parent) : QGroupBox(caption, parent) {}

void TRadioGroup::SetItems(const QStringList &items) {
    qDeleteAll(FButtons);
    FButtons.clear();
    FItems = items;
    FItemIndex = -1;
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        // The group keeps the selection itself, so that "nothing selected" stays possible.
        button->setAutoExclusive(false);
        connect(button, &QRadioButton::clicked, this, [this, i] {
            FItemIndex = -2; // force ShowSelection to re-check even a click on the selected item
            SetItemIndex(i);
        });
        button->show();
        FButtons.push_back(button);
    }
    ArrangeButtons();
}

void TRadioGroup::SetColumns(int columns) {
    columns = std::clamp(columns, 1, 16);
    if (columns == FColumns)
        return;
    FColumns = columns;
    ArrangeButtons();
}

void TRadioGroup::SetItemIndex(int index) {
    if (index < -1)
        index = -1;
    if (index >= Count())
        index = Count() - 1;
    if (index == FItemIndex)
        return;
    FItemIndex = index;
    ShowSelection();
}

void TRadioGroup::ShowSelection() {
    for (int i = 0; i < Count(); ++i)
        FButtons[i]->setChecked(i == FItemIndex);
}

void TRadioGroup::resizeEvent(QResizeEvent *event) {
    QGroupBox::resizeEvent(event);
    ArrangeButtons();
}

void TRadioGroup::changeEvent(QEvent *event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        ArrangeButtons();
}

// The buttons share the space under the caption evenly: columns across, rows down, the spare
// pixels split above and below.
void TRadioGroup::ArrangeButtons() {
    if (FButtons.isEmpty())
        return;
    const int perColumn = (Count() + FColumns - 1) / FColumns;
    const int buttonWidth = std::max(0, (width() - 10) / FColumns);
    const int textHeight = fontMetrics().height();
    const int room = std::max(0, height() - textHeight - 5);
    const int buttonHeight = room / perColumn;
    const int topMargin = textHeight + 1 + (room % perColumn) / 2;
    for (int i = 0; i < Count(); ++i)
        FButtons[i]->setGeometry((i / perColumn) * buttonWidth + 8,
                                 (i % perColumn) * buttonHeight + topMargin, buttonWidth, buttonHeight);
}
