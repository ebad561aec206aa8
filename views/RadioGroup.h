// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A titled box of radio buttons with one selected item (or none), laid out in columns.

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(const QString &caption, QWidget *parent = nullptr);

    QStringList Items() const { return FItems; }
    void SetItems(const QStringList &items); // replaces the buttons; nothing is selected afterwards
    int Columns() const { return FColumns; }
    void SetColumns(int columns);

    // -1 when nothing is selected.
    int ItemIndex() const { return FItemIndex; }
    // An index beyond the last item selects the last item; -1 or less selects nothing.
    void SetItemIndex(int index);

    QRadioButton *Button(int index) const { return FButtons.value(index); }
    int Count() const { return static_cast<int>(FButtons.size()); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ArrangeButtons();
    void ShowSelection();

    QStringList FItems;
    QList<QRadioButton *> FButtons;
    int FColumns = 1;
    int FItemIndex = -1;
};
