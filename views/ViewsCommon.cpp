// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewsCommon.h"

#include "RadioGroup.h"

#include <QFontMetrics>
#include <QVBoxLayout>

#include <algorithm>

namespace views {

void UseSheetFont(QWidget *w) {
    // The captions were placed for a small sans of about 11 pixels; narrower faces first, so
    // that a caption does not run into the value placed after it.
    QFont f = w->font();
    f.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial", "Helvetica",
                   "DejaVu Sans Condensed", "DejaVu Sans"});
    f.setPixelSize(11);
    // Where only a wide face is installed, narrow it until the longest fixed caption fits its room.
    const int room = 104, wide = QFontMetrics(f).horizontalAdvance("Divider bar position :");
    if (wide > room)
        f.setStretch(std::max(75, room * 100 / wide));
    w->setFont(f);
}

void UseSheetLook(QWidget *w) {
    // Group box captions sit on the frame line, as the sheets were laid out for: the positions
    // of the controls inside a group count from its outer top edge. Set once the controls exist:
    // set earlier, controls created afterwards would not inherit the sheet's font.
    w->setStyleSheet("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
                     "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                     " left: 6px; padding: 0px 2px; }");
}

void ShowAtNormalContrast(QWidget *w) {
    // Text and WindowText carry an edit's text and the check and radio marks, ButtonText and
    // WindowText the captions beside the marks.
    QPalette palette = w->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    w->setPalette(palette);
}

QScrollArea *NewSheetPage() {
    auto *page = new QScrollArea;
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true); // the sheet grows with the page, down to its minimum size
    page->setWidget(new QWidget);
    return page;
}

void PlaceSheet(QScrollArea *page, QWidget *sheet, int margin) {
    auto *layout = new QVBoxLayout(page->widget());
    layout->setContentsMargins(margin, margin, margin, margin);
    const bool fixed = sheet->minimumSize() == sheet->maximumSize();
    layout->addWidget(sheet, 1, fixed ? Qt::AlignLeft | Qt::AlignTop : Qt::Alignment());
}

void ShowText(QLineEdit *edit, const QString &text) {
    if (edit->text() != text)
        edit->setText(text);
}

void ShowText(QLabel *label, const QString &text, bool fit) {
    if (label->text() == text)
        return;
    label->setText(text);
    if (fit)
        label->adjustSize();
}

QLabel *MakeLabel(QWidget *parent, const QString &text, int left, int top, const QString &name) {
    auto *label = new QLabel(text, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
    // A label inside a disabled group shows a value or names one.
    ShowAtNormalContrast(label);
    return label;
}

QLineEdit *MakeEdit(QWidget *parent, const QString &name, int left, int top, int width, int height) {
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(left, top, width, height);
    edit->setEnabled(false);
    ShowAtNormalContrast(edit);
    return edit;
}

void ShowTitleAtNormalContrast(QGroupBox *group) {
    // The box stays disabled with all it holds; its title names the values inside, so it is drawn
    // in their text colour. What the box holds sets its own colours and is not touched by this.
    QPalette palette = group->palette();
    palette.setColor(QPalette::Disabled, QPalette::WindowText,
                     palette.color(QPalette::Active, QPalette::Text));
    group->setPalette(palette);
}

QGroupBox *MakeGroup(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                     int width, int height) {
    auto *group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    group->setGeometry(left, top, width, height);
    group->setEnabled(false);
    ShowTitleAtNormalContrast(group);
    return group;
}

QCheckBox *MakeCheck(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                     int width, int height) {
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->move(left, top);
    box->resize(width < 0 ? box->sizeHint().width() : width, height);
    box->setEnabled(false);
    ShowAtNormalContrast(box);
    return box;
}

QRadioButton *MakeRadio(QWidget *parent, const QString &name, const QString &caption, int left, int top) {
    auto *button = new QRadioButton(caption, parent);
    button->setObjectName(name);
    button->move(left, top);
    button->resize(button->sizeHint().width(), 17);
    button->setEnabled(false);
    ShowAtNormalContrast(button);
    return button;
}

TRadioGroup *MakeRadioGroup(QWidget *parent, const QString &name, const QString &caption,
                            const QStringList &items, int left, int top, int width, int height) {
    auto *group = new TRadioGroup(caption, parent);
    group->setObjectName(name);
    group->setGeometry(left, top, width, height);
    group->SetItems(items);
    group->setEnabled(false);
    ShowTitleAtNormalContrast(group);
    for (int i = 0; i < group->Count(); ++i)
        ShowAtNormalContrast(group->Button(i));
    return group;
}

} // namespace views
