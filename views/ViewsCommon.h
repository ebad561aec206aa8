// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small builders shared by the sheets: every control sits at a fixed place, as on the original
// sheets, and is named like its field so it can be found by name.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>

class TRadioGroup;

namespace views {

// The sheets use a compact font so that the fixed 21-pixel edit boxes and 17-pixel check boxes
// hold their text.
void UseSheetFont(QWidget *w);
// Group boxes drawn with their caption on the frame line; call after the controls are made.
void UseSheetLook(QWidget *w);
// The controls of a sheet are disabled because they only show what the synthesizer reported, not
// because the value does not apply: they keep the normal text and mark colours. Set per control,
// so that everything else (menus, dialogs) still looks disabled when it is.
void ShowAtNormalContrast(QWidget *w);
// The title of a disabled group box in the text colour of the values, as the box's controls are.
void ShowTitleAtNormalContrast(QGroupBox *group);

// A page of the main window's page control holding one sheet, `margin` pixels from the page's
// edges. A sheet with a fixed size keeps it at the top left; any other fills the page. When the
// page is smaller than the sheet needs, the page scrolls instead of cutting the sheet off.
// The sheet is made inside its page: moved into it afterwards, its controls would lose the
// sheet's font.
QScrollArea *NewSheetPage();
void PlaceSheet(QScrollArea *page, QWidget *sheet, int margin);

template <class TSheet> QScrollArea *MakeSheetPage(TSheet *&sheet, int margin) {
    QScrollArea *page = NewSheetPage();
    sheet = new TSheet(page->widget());
    PlaceSheet(page, sheet, margin);
    return page;
}
// A value shown in an edit box or a label; the same text again changes nothing. The synthesizer
// repeats its settings, and under a flood rewriting the same text would cost more than the
// message's interpretation. A label sized to its text (fit) is sized again only when it changed.
void ShowText(QLineEdit *edit, const QString &text);
void ShowText(QLabel *label, const QString &text, bool fit = false);

QLabel *MakeLabel(QWidget *parent, const QString &text, int left, int top, const QString &name = {});
QLineEdit *MakeEdit(QWidget *parent, const QString &name, int left, int top, int width, int height = 21);
QGroupBox *MakeGroup(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                     int width, int height);
// Without a width the box takes the width its text needs.
QCheckBox *MakeCheck(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                     int width = -1, int height = 17);
QRadioButton *MakeRadio(QWidget *parent, const QString &name, const QString &caption, int left, int top);
// A disabled group of radio buttons, one a line (SetColumns rearranges them).
TRadioGroup *MakeRadioGroup(QWidget *parent, const QString &name, const QString &caption,
                            const QStringList &items, int left, int top, int width, int height);

} // namespace views
