// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrmMidDlg.h"

#include "MidiInput.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>

namespace {
// Builds and runs a fixed-size dialog with two drop-down lists of MIDI input names, and keeps a
// chosen name for each. FillDeviceLists fills both lists once, at construction, and shows a note
// when ports are missing. Selections, whether asked for by a caller or read back from the lists,
// go through SelectByName, which sets the list and the kept name. The buttons, Enter and Esc lead
// to AcceptDialog or CancelDialog, which copy the selections before closing, and Execute reports
// which it was.
constexpr int ClientWidth = 209;
constexpr int ClientHeight = 155;

// The buttons' glyphs are drawn here so that they look alike under every style.
QIcon OkGlyph() {
    QPixmap pixmap(16, 16);
    // A new pixmap's contents are undefined until filled; the transparent ground lets the button
    // show around the strokes.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 128, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(3, 8.5);
    tick.lineTo(6.5, 12);
    tick.lineTo(13, 4);
    p.drawPath(tick);
    return QIcon(pixmap);
}

QIcon CancelGlyph() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(192, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
    return QIcon(pixmap);
}

QToolButton *MakeSpeedButton(QWidget *parent, const QString &text, const QIcon &glyph, const QRect &place) {
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(glyph);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus); // speed buttons never take the focus
    button->setGeometry(place);
    return button;
}

// The main key reports Key_Return and the keypad's Key_Enter, so both have to be tested.
bool IsEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

TFormMidiDialog::TFormMidiDialog(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormMidiDialog"));
    setWindowTitle(QStringLiteral("MIDI settings"));
    setFixedSize(ClientWidth, ClientHeight);
    // CustomizeWindowHint switches off the default title bar set, leaving just the title and the
    // close button named here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setSizeGripEnabled(false);

    // 209 / 2 gives 104: Cancel covers x 1 to 103 and Ok 104 to 207, so they meet without
    // overlapping and leave one pixel at either edge.
    const int half = ClientWidth / 2;
    SpeedButtonCancel =
        MakeSpeedButton(this, QStringLiteral("Cancel"), CancelGlyph(), QRect(1, 1, half - 1, 28));
    SpeedButtonCancel->setObjectName(QStringLiteral("SpeedButtonCancel"));
    SpeedButtonOk =
        MakeSpeedButton(this, QStringLiteral("Ok"), OkGlyph(), QRect(half, 1, ClientWidth - half - 1, 28));
    SpeedButtonOk->setObjectName(QStringLiteral("SpeedButtonOk"));
    connect(SpeedButtonCancel, &QToolButton::clicked, this, &TFormMidiDialog::CancelDialog);
    connect(SpeedButtonOk, &QToolButton::clicked, this, &TFormMidiDialog::AcceptDialog);

    auto makeList = [this](const char *name, int y) {
        auto *list = new QComboBox(this);
        list->setObjectName(QString::fromLatin1(name));
        list->setEditable(false);
        list->setGeometry(8, y, ClientWidth - 16, 24);
        // Needed for eventFilter to see Enter and Esc while a list has the focus.
        list->installEventFilter(this);
        return list;
    };
    LabelInput1 = new QLabel(QStringLiteral("MIDI Input &1"), this);
    LabelInput1->setGeometry(8, 42, ClientWidth - 16, 16);
    ComboBoxInputs1 = makeList("ComboBoxInputs1", 60);
    // The buddy gives the "&1" in the label its effect: Alt+1 moves the focus to this list.
    LabelInput1->setBuddy(ComboBoxInputs1);
    LabelInput2 = new QLabel(QStringLiteral("MIDI Input &2"), this);
    LabelInput2->setGeometry(8, 96, ClientWidth - 16, 16);
    ComboBoxInputs2 = makeList("ComboBoxInputs2", 114);
    LabelInput2->setBuddy(ComboBoxInputs2);
    LabelNoMidi = new QLabel(this);
    LabelNoMidi->setObjectName(QStringLiteral("LabelNoMidi"));
    LabelNoMidi->setWordWrap(true);
    LabelNoMidi->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelNoMidi->hide();

    // Needs the widgets above, the note included, since it fills the lists and may show, hide or
    // resize around them.
    FillDeviceLists(); // FormCreate
}

// first is the index of the preferred entry. With two own ports and one device it is 2, the
// device; with no device it equals names.size() and entry 0 is taken instead.
void TFormMidiDialog::FillList(QComboBox *list, QString &chosen, const QStringList &names, qsizetype first) {
    list->clear();
    // Cleared explicitly because an empty names list skips SelectByName, which would otherwise set
    // the name.
    chosen.clear();
    list->addItems(names);
    if (list->count() > 0)
        SelectByName(list, chosen, list->itemText(static_cast<int>(first < names.size() ? first : 0)));
}

void TFormMidiDialog::FillDeviceLists() {
    // Makes the call from showEvent harmless after the constructor's: refilling would throw away
    // the selections made since.
    if (ListsFilled_)
        return;
    // Korvane's own ports come first, then the devices in device-number order.
    QStringList names;
    for (const std::string &name : MidiInputOwnPortNames())
        names << QString::fromStdString(name);
    // Taken before the devices are appended, so it is both the number of own ports and the index
    // of the first device.
    const qsizetype ownPorts = names.size();
    for (const std::string &name : MidiInputProductNames())
        names << QString::fromStdString(name);
    // Until the user chooses, the first device is the choice; Korvane's own ports only when there
    // is no device.
    FillList(ComboBoxInputs1, ChosenInput1_, names, ownPorts);
    FillList(ComboBoxInputs2, ChosenInput2_, names, ownPorts);
    ListsFilled_ = true;
    // With no names at all both arguments are true (0 == 0); ShowMidiNote tests the missing system
    // first, so that note wins.
    ShowMidiNote(names.isEmpty(), names.size() == ownPorts);
}

void TFormMidiDialog::ShowMidiNote(bool noSystem, bool noDevice) {
    for (QWidget *w :
         std::initializer_list<QWidget *>{LabelInput1, ComboBoxInputs1, LabelInput2, ComboBoxInputs2})
        w->setVisible(!noSystem);
    if (noSystem) {
        LabelNoMidi->setText(QStringLiteral("No MIDI system found: neither the ALSA sequencer nor a JACK "
                                            "server is running. Start one and restart Korvane."));
        // Takes the place of the hidden lists, from y 42 to 42 + 105 = 147.
        LabelNoMidi->setGeometry(8, 42, ClientWidth - 16, ClientHeight - 50);
    } else if (noDevice) {
        LabelNoMidi->setText(QStringLiteral("No MIDI port found. Other programs can still play into "
                                            "Korvane's own port."));
        // The lists stay, so the dialog grows from 155 to 207 and the note takes y 151 to 205,
        // below the second list, which ends at 138.
        setFixedSize(ClientWidth, ClientHeight + 52);
        LabelNoMidi->setGeometry(8, ClientHeight - 4, ClientWidth - 16, 54);
    }
    LabelNoMidi->setVisible(noSystem || noDevice);
}

// Looks the name up without regard to case and keeps the list's own spelling; the first of several
// equal names wins. When nothing matches, the list is left without a selection but chosen keeps
// its previous value.
void TFormMidiDialog::SelectByName(QComboBox *list, QString &chosen, const QString &name) {
    // Done first so that a failed search ends with no selection rather than the old one.
    list->setCurrentIndex(-1);
    const QString wanted = name.toUpper();
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).toUpper() == wanted) {
            list->setCurrentIndex(i);
            chosen = list->itemText(i);
            return;
        }
    }
}

void TFormMidiDialog::SelectInput1ByName(const QString &name) {
    SelectByName(ComboBoxInputs1, ChosenInput1_, name);
}

void TFormMidiDialog::SelectInput2ByName(const QString &name) {
    SelectByName(ComboBoxInputs2, ChosenInput2_, name);
}

// Runs before closing because picking an entry in a list does not by itself change ChosenInput1_
// or ChosenInput2_.
void TFormMidiDialog::CopySelections() {
    // No selection asks for "", which matches nothing and keeps the last chosen name.
    SelectInput1ByName(ComboBoxInputs1->currentIndex() >= 0 ? ComboBoxInputs1->currentText() : QString());
    SelectInput2ByName(ComboBoxInputs2->currentIndex() >= 0 ? ComboBoxInputs2->currentText() : QString());
}

void TFormMidiDialog::AcceptDialog() {
    CopySelections();
    accept();
}

// Copies the selections just as AcceptDialog does, so the kept names can change on Cancel too; a
// caller has to go by Execute's result to know whether to apply them.
void TFormMidiDialog::CancelDialog() {
    CopySelections();
    reject();
}

bool TFormMidiDialog::Execute() {
    // rect() already has any height added for the note, since the lists were filled in the
    // constructor. Without a screen the dialog stays where it is.
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Blocks until the dialog closes. The title bar's close button rejects without passing through
    // CancelDialog, so the kept names then stay as they were.
    return exec() == QDialog::Accepted;
}

void TFormMidiDialog::showEvent(QShowEvent *event) {
    FillDeviceLists(); // FormShow
    QDialog::showEvent(event);
}

bool TFormMidiDialog::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (!IsEnter(key) && key != Qt::Key_Escape)
        return false;
    // The keypad's Enter carries the keypad flag; that is not a modifier key being held.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier)
        return true; // with Shift, Ctrl or Alt held these keys do nothing
    // Reached only for a plain Enter or Esc, as the tests above have dealt with other keys and
    // held modifiers.
    if (IsEnter(key))
        AcceptDialog();
    else
        CancelDialog();
    return true;
}

// Gets the keys that no list received first; whatever FormKeyDown declines goes to QDialog.
void TFormMidiDialog::keyPressEvent(QKeyEvent *event) {
    if (FormKeyDown(event->key(), event->modifiers()))
        event->accept();
    else
        QDialog::keyPressEvent(event);
}

bool TFormMidiDialog::eventFilter(QObject *watched, QEvent *event) {
    // The dialog sees the keys of its lists before they do.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // True stops the event here, so the list never acts on Enter or Esc; other keys, such as
        // the arrows, still reach it and change the selection.
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
