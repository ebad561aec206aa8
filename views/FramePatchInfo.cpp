// SPDX-License-Identifier: GPL-3.0-or-later
#include "FramePatchInfo.h"

#include "Display.h"
#include "Knob.h"
#include "RadioGroup.h"
#include "ViewsCommon.h"

#include <QCoreApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace views;

// Builds the settings sheet in the TFramePatchSettings constructor, after which its setters copy
// incoming values into the widgets made there. A divider position takes a longer way:
// SetDividerBarPosition posts a TDividerMessage, event() hands it to WMDividerPosition, which
// stores a clamped PendingDividerHeight, and TimerDividerTimer passes that to
// TWireBoxesPanel::SetTopHeight on its next tick. A drag on TSplitter reaches SetTopHeight
// directly through OnMoved. Both ways end in Realign, which places the two wiring areas and the
// bar. PostedDivider_ is a plain pointer shared by the setter and event(), so the setters belong
// on the GUI thread.
QEvent::Type TDividerMessage::EventType() {
    return static_cast<QEvent::Type>(QEvent::User + WM_DIVIDERPOSITION);
}

namespace {

// A small swatch of the cable colour the button stands for.
QPixmap ColourPicture(const QColor &colour) {
    // Must match the 9 by 7 icon size set in MakeColourButton, so that the icon is drawn unscaled.
    QPixmap picture(9, 7);
    picture.fill(colour);
    QPainter painter(&picture);
    painter.setPen(QColor(64, 64, 64));
    // A one-pixel pen covers one pixel more than the rectangle's width and height, hence the minus
    // one: an 8 by 6 rectangle frames the 9 by 7 picture and leaves 7 by 5 pixels of colour
    // inside.
    painter.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
    return picture;
}

// A cable-colour button. The style's checked face differs from the raised one by a shade of grey,
// too little to tell a red one down from a blue one up at this size: down, the whole face takes the
// cable's colour inside a black, sunken frame; up, it is a raised grey face with the colour as a
// swatch.
class TColourButton : public QToolButton {
public:
    TColourButton(const QColor &colour, QWidget *parent) : QToolButton(parent), FColour(colour) {}

protected:
    // Paints the entire button without calling the base class or the style, so a state that should
    // be visible on screen has to be drawn here.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const int right = width() - 1, bottom = height() - 1;
        // isDown() covers the time the mouse button or Space is held, before the checked state
        // toggles. A button that is up thus sinks at once on a press and stays sunk after the
        // release, when isChecked() has become true.
        if (isChecked() || isDown()) {
            painter.fillRect(rect(), FColour);
            painter.setPen(Qt::black);
            painter.drawRect(0, 0, right, bottom);
            painter.setPen(QColor(64, 64, 64)); // the shadow of the sunken face
            painter.drawLine(1, 1, right - 1, 1);
            painter.drawLine(1, 1, 1, bottom - 1);
            return;
        }
        painter.fillRect(rect(), palette().color(QPalette::Button));
        // The white lines stop one pixel short at the right and bottom, which leaves the shared
        // corners to the dark outer lines drawn below. The mid-grey lines lie one pixel inside
        // those, giving a two-pixel shadow.
        painter.setPen(Qt::white);
        painter.drawLine(0, 0, right - 1, 0);
        painter.drawLine(0, 0, 0, bottom - 1);
        painter.setPen(QColor(128, 128, 128));
        painter.drawLine(1, bottom - 1, right - 1, bottom - 1);
        painter.drawLine(right - 1, 1, right - 1, bottom - 1);
        painter.setPen(QColor(64, 64, 64));
        painter.drawLine(0, bottom, right, bottom);
        painter.drawLine(right, 0, right, bottom);
        const QPixmap swatch = icon().pixmap(iconSize());
        // Centres the swatch: 9 by 7 pixels in a 15 by 13 button leaves (15 - 9) / 2 = 3 on the
        // left and (13 - 7) / 2 = 3 above.
        painter.drawPixmap((width() - swatch.width()) / 2, (height() - swatch.height()) / 2, swatch);
    }

private:
    // Fills the face when down; the swatch shown when up comes from the icon instead.
    // MakeColourButton feeds both from one colour, and a later change of colour would have to
    // replace both.
    QColor FColour;
};

QToolButton *MakeColourButton(QWidget *parent, const QString &name, const QColor &colour, int left) {
    auto *button = new TColourButton(colour, parent);
    button->setObjectName(name);
    // Also needed by the SetCable setters: Qt ignores setChecked on a button that is not
    // checkable.
    button->setCheckable(true); // each toggles on its own and may be up
    button->setIcon(QIcon(ColourPicture(colour)));
    button->setIconSize(QSize(9, 7));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::TabFocus); // the user may press them: with Space too
    // All the colour buttons share one row. The callers step left by 16, so 15-pixel buttons sit
    // one pixel apart: 438 to 452, then 454 to 468.
    button->setGeometry(left, 97, 15, 13);
    return button;
}

TWireBox *MakeWireBox(const QString &name) {
    // Empty wiring surfaces: nothing in the monitor puts modules in them.
    TWireBox *box = Create<TWireBox>(nullptr, nullptr);
    // The box is laid out later by TWireBoxesPanel, whose constructor makes it a child and whose
    // Realign sets its geometry, so no position or size is given here.
    box->setObjectName(name);
    box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return box;
}

} // namespace

// The order matters towards the end: the wiring boxes and the bar must exist before the panel that
// adopts them, and the controls are measured last, once all of them are in place. The setters use
// the member pointers without a null check and rely on every one being assigned here.
TFramePatchSettings::TFramePatchSettings(QWidget *parent) : QWidget(parent) {
    UseSheetFont(this);
    resize(600, 400);

    PanelMain = new QFrame(this);
    PanelMain->setObjectName("PanelMain");
    PanelMain->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // With this height fixed, a taller sheet gives its extra space to the wiring panel.
    // minimumSizeHint() reads the same height back.
    PanelMain->setFixedHeight(188);
    QWidget *p = PanelMain;

    GroupBoxVoices = MakeGroup(p, "GroupBoxVoices", "Voices", 8, 2, 137, 81);
    MakeLabel(GroupBoxVoices, "Requested", 8, 24);
    MakeLabel(GroupBoxVoices, "Granted", 8, 48);
    EditVoicesRequested = MakeEdit(GroupBoxVoices, "EditVoicesRequested", 72, 21, 33);
    LabelVoicesGranted = MakeLabel(GroupBoxVoices, "0", 72, 48, "LabelVoicesGranted");

    GroupBoxVelocityRange = MakeGroup(p, "GroupBoxVelocityRange", "Velocity range", 160, 2, 105, 81);
    MakeLabel(GroupBoxVelocityRange, "Max", 16, 24);
    MakeLabel(GroupBoxVelocityRange, "Min", 16, 51);
    EditVelocityRangeMax = MakeEdit(GroupBoxVelocityRange, "EditVelocityRangeMax", 48, 21, 33);
    EditVelocityRangeMin = MakeEdit(GroupBoxVelocityRange, "EditVelocityRangeMin", 48, 48, 33);

    GroupBoxKeyboardRange = MakeGroup(p, "GroupBoxKeyboardRange", "Keyboard range", 280, 2, 113, 81);
    MakeLabel(GroupBoxKeyboardRange, "Max", 16, 24);
    MakeLabel(GroupBoxKeyboardRange, "Min", 16, 51);
    EditKeyboardRangeMax = MakeEdit(GroupBoxKeyboardRange, "EditKeyboardRangeMax", 48, 21, 33);
    EditKeyboardRangeMin = MakeEdit(GroupBoxKeyboardRange, "EditKeyboardRangeMin", 48, 48, 33);

    GroupBoxMorphKnobs = MakeGroup(p, "GroupBoxMorphKnobs", "Morphs", 400, 2, 180, 67);
    // The index is also the parameter number SetMorphKnob uses, while the object names count from
    // one: parameter 0 is Knob1. Columns are 39 pixels apart, so the knobs start at 16, 55, 94 and
    // 133.
    for (int i = 0; i < 4; ++i) {
        auto *knob = new TKnob(GroupBoxMorphKnobs);
        knob->setObjectName(QString("Knob%1").arg(i + 1));
        knob->move(16 + 39 * i, 14);
        knob->SetMinValue(0);
        knob->SetMaxValue(127);
        knob->SetStepSize(1);
        knob->SetValue(0); // the hint follows: "0"
        knob->SetColor(QColor(192, 192, 192));
        knob->SetTransparent(false);
        Knobs[i] = knob;

        // Not linked to the knobs: they keep their caption.
        auto *display = new TDisplay(GroupBoxMorphKnobs);
        display->setObjectName(QString("Display%1").arg(i + 1));
        display->setGeometry(12 + 39 * i, 48, 39, display->height());
        display->SetCaption("--");
        display->setAlignment(Qt::AlignCenter);
        display->SetDisplayFormat(dfUnsigned);
        display->SetClickable(false);
        Displays[i] = display;
    }

    RadioGroupPedalMode =
        MakeRadioGroup(p, "RadioGroupPedalMode", "Pedal mode", {"Sustain", "On/Off"}, 8, 84, 97, 57);

    GroupBoxBendRange = MakeGroup(p, "GroupBoxBendRange", "Bend range", 120, 84, 105, 57);
    LabelBendRangeSemitones = MakeLabel(GroupBoxBendRange, "0", 16, 24, "LabelBendRangeSemitones");
    MakeLabel(GroupBoxBendRange, "Semitones", 40, 24);

    GroupBoxPortamento = MakeGroup(p, "GroupBoxPortamento", "Portamento", 240, 84, 153, 57);
    RadioButtonPortamentoNormal =
        MakeRadio(GroupBoxPortamento, "RadioButtonPortamentoNormal", "Normal", 8, 16);
    RadioButtonPortamentoAuto = MakeRadio(GroupBoxPortamento, "RadioButtonPortamentoAuto", "Auto", 8, 35);
    MakeLabel(GroupBoxPortamento, "Time", 93, 16);
    EditPortamentoTime = MakeEdit(GroupBoxPortamento, "EditPortamentoTime", 93, 30, 33);

    RadioGroupOctaveShift = MakeRadioGroup(p, "RadioGroupOctaveShift", "Octave shift",
                                           {"-2", "-1", "0", "+1", "+2"}, 8, 141, 217, 41);
    RadioGroupOctaveShift->SetColumns(5);

    GroupBoxVoiceRetrig = MakeGroup(p, "GroupBoxVoiceRetrig", "Voice retrig", 240, 141, 153, 41);
    CheckBoxVoiceRetrigPoly = MakeCheck(GroupBoxVoiceRetrig, "CheckBoxVoiceRetrigPoly", "Poly", 10, 16);
    CheckBoxVoiceRetrigCommon = MakeCheck(GroupBoxVoiceRetrig, "CheckBoxVoiceRetrigCommon", "Common", 64, 16);

    SpeedButtonRed = MakeColourButton(p, "SpeedButtonRed", QColor(255, 0, 0), 438);
    SpeedButtonBlue = MakeColourButton(p, "SpeedButtonBlue", QColor(0, 0, 255), 454);
    SpeedButtonYellow = MakeColourButton(p, "SpeedButtonYellow", QColor(255, 255, 0), 470);
    SpeedButtonGray = MakeColourButton(p, "SpeedButtonGray", QColor(128, 128, 128), 486);
    SpeedButtonGreen = MakeColourButton(p, "SpeedButtonGreen", QColor(0, 192, 0), 502);
    SpeedButtonPurple = MakeColourButton(p, "SpeedButtonPurple", QColor(128, 0, 128), 518);
    SpeedButtonWhite = MakeColourButton(p, "SpeedButtonWhite", QColor(255, 255, 255), 534);

    MakeLabel(p, "Divider bar position : ", 438, 128);
    LabelDividerBarPosition = MakeLabel(p, "0", 544, 128, "LabelDividerBarPosition");
    CheckBoxDividerAuto = MakeCheck(p, "CheckBoxDividerAuto", "Divider auto", 440, 144);
    CheckBoxDividerAuto->setEnabled(true);
    // Ticked from the start, so the first position passed to SetDividerBarPosition already posts a
    // request.
    CheckBoxDividerAuto->setChecked(true);

    WireBoxPoly = MakeWireBox("WireBoxPoly");
    WireBoxCommon = MakeWireBox("WireBoxCommon");
    SplitterCommonPoly = new TSplitter;
    SplitterCommonPoly->setObjectName("SplitterCommonPoly");
    PanelWireBoxes = new TWireBoxesPanel(WireBoxPoly, SplitterCommonPoly, WireBoxCommon, this);
    PanelWireBoxes->setObjectName("PanelWireBoxes");
    // Capturing this is sound because the bar is a descendant of the sheet and goes when the sheet
    // does. PanelWireBoxes is read at the time of the call, not copied into the lambda.
    SplitterCommonPoly->OnMoved = [this](int height) { PanelWireBoxes->SetTopHeight(height); };

    auto *frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(PanelMain);
    frameLayout->addWidget(PanelWireBoxes, 1);

    TimerDivider = new QTimer(this);
    TimerDivider->setObjectName("TimerDivider");
    // Positions that arrive between two ticks cost one move of the bar at most, as each merely
    // overwrites the pending height.
    TimerDivider->setInterval(100);
    connect(TimerDivider, &QTimer::timeout, this, &TFramePatchSettings::TimerDividerTimer);
    TimerDivider->start();
    UseSheetLook(this);
    // Direct children only, because controls inside a group box have coordinates relative to that
    // box. right() is the last pixel covered, so one is added: the white button at 534, 15 wide,
    // gives 548 + 1 = 549. This runs once, after UseSheetLook, and a control added or moved later
    // is not counted.
    for (const QWidget *w : PanelMain->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        FControlsRight = std::max(FControlsRight, w->geometry().right() + 1);
}

QSize TFramePatchSettings::minimumSizeHint() const {
    // The wiring areas may close: the divider bar and one pixel of the common area stay.
    return {FControlsRight + 8, PanelMain->height() + SplitterCommonPoly->height() + 1};
}

void TFramePatchSettings::SetKeyboardRangeMin(std::uint8_t value) {
    ShowText(EditKeyboardRangeMin, QString::number(value));
}
void TFramePatchSettings::SetKeyboardRangeMax(std::uint8_t value) {
    ShowText(EditKeyboardRangeMax, QString::number(value));
}
void TFramePatchSettings::SetVelocityRangeMin(std::uint8_t value) {
    ShowText(EditVelocityRangeMin, QString::number(value));
}
void TFramePatchSettings::SetVelocityRangeMax(std::uint8_t value) {
    ShowText(EditVelocityRangeMax, QString::number(value));
}
void TFramePatchSettings::SetBendRange(std::uint8_t value) {
    ShowText(LabelBendRangeSemitones, QString::number(value), true);
}
void TFramePatchSettings::SetPortamentoTime(std::uint8_t value) {
    ShowText(EditPortamentoTime, QString::number(value));
}

void TFramePatchSettings::SetPortamentoMode(std::uint8_t value) {
    // The two are exclusive within their group box: checking one unchecks the other.
    if (value == 0)
        RadioButtonPortamentoNormal->setChecked(true);
    else if (value == 1)
        RadioButtonPortamentoAuto->setChecked(true);
}

void TFramePatchSettings::SetVoicesRequested(std::uint8_t value) {
    // The sum is an int, so 255 is shown as 256 and does not wrap to 0.
    ShowText(EditVoicesRequested, QString::number(value + 1));
}
void TFramePatchSettings::SetPedalMode(std::uint8_t value) {
    // Reverses the order of the items, since "Sustain" is item 0 but stands for value 1. The
    // subtraction is done in int, so a value of 2 passes -1, not 255.
    RadioGroupPedalMode->SetItemIndex(1 - value);
}
void TFramePatchSettings::SetOctaveShift(std::uint8_t value) {
    RadioGroupOctaveShift->SetItemIndex(value);
}
void TFramePatchSettings::SetVoiceRetrigPoly(std::uint8_t value) {
    // Just the value 1 ticks the box; 0 and anything above 1 clear it. The other retrigger setter
    // and the cable setters follow the same rule.
    CheckBoxVoiceRetrigPoly->setChecked(value == 1);
}
void TFramePatchSettings::SetVoiceRetrigCommon(std::uint8_t value) {
    CheckBoxVoiceRetrigCommon->setChecked(value == 1);
}
void TFramePatchSettings::SetVoicesGranted(std::uint8_t value) {
    ShowText(LabelVoicesGranted, QString::number(value), true);
}

void TFramePatchSettings::SetDividerBarPosition(std::uint16_t value) {
    ShowText(LabelDividerBarPosition, QString::number(value), true);
    // Posted, not applied: the panel is resized only after the message being interpreted is done.
    // One request at a time: a later position before it is handled takes its place.
    if (!CheckBoxDividerAuto->isChecked())
        return;
    // A non-null pointer means the event is still queued, because event() clears it on delivery,
    // so the fields can be rewritten in place. Positions 40 and then 90 before delivery make one
    // request, for 90.
    if (PostedDivider_) {
        PostedDivider_->WParam = PostedDivider_->LParam = value;
        return;
    }
    // Must come from the heap: postEvent takes ownership and Qt deletes the event after delivery.
    // PostedDivider_ only observes it and must never be deleted here.
    PostedDivider_ = new TDividerMessage(value, value);
    QCoreApplication::postEvent(this, PostedDivider_);
}

void TFramePatchSettings::SetCableRed(std::uint8_t value) {
    SpeedButtonRed->setChecked(value == 1);
}
void TFramePatchSettings::SetCableBlue(std::uint8_t value) {
    SpeedButtonBlue->setChecked(value == 1);
}
void TFramePatchSettings::SetCableYellow(std::uint8_t value) {
    SpeedButtonYellow->setChecked(value == 1);
}
void TFramePatchSettings::SetCableGray(std::uint8_t value) {
    SpeedButtonGray->setChecked(value == 1);
}
void TFramePatchSettings::SetCableGreen(std::uint8_t value) {
    SpeedButtonGreen->setChecked(value == 1);
}
void TFramePatchSettings::SetCablePurple(std::uint8_t value) {
    SpeedButtonPurple->setChecked(value == 1);
}
void TFramePatchSettings::SetCableWhite(std::uint8_t value) {
    SpeedButtonWhite->setChecked(value == 1);
}

void TFramePatchSettings::SetMorphKnob(std::uint8_t section, std::uint8_t module, std::uint8_t parameter,
                                       std::uint8_t value) {
    // The check on parameter also keeps the index below within the four entries of Knobs.
    if (section != 2 || module != 1 || parameter > 3)
        return;
    Knobs[parameter]->SetValue(value);
}

void TFramePatchSettings::ClearEdits() {
    // The list is kept by hand, so a new edit box has to be added here to be emptied with the
    // rest.
    for (QLineEdit *edit : {EditVoicesRequested, EditVelocityRangeMax, EditVelocityRangeMin,
                            EditKeyboardRangeMax, EditKeyboardRangeMin, EditPortamentoTime})
        edit->clear();
}

bool TFramePatchSettings::event(QEvent *e) {
    if (e->type() == TDividerMessage::EventType()) {
        // Cleared before the handler runs, as Qt deletes the event once this function returns and
        // a later SetDividerBarPosition would otherwise write into freed memory. The comparison
        // leaves the pointer alone when a different event of this type is delivered while the
        // posted one still waits.
        if (e == PostedDivider_)
            PostedDivider_ = nullptr;
        WMDividerPosition(*static_cast<TDividerMessage *>(e));
        return true;
    }
    return QWidget::event(e);
}

// Records the height without moving anything; the timer does that. The limit comes from the
// panel's height at this moment, so a later resize does not clamp the pending value again.
void TFramePatchSettings::WMDividerPosition(const TDividerMessage &message) {
    const QWidget *panel = WireBoxPoly->parentWidget();
    if (!panel)
        return;
    // Leave room for the 4-pixel divider and one pixel of the common box.
    const std::intptr_t limit = panel->height() - 5;
    // The maximum with 0 is applied last so that it wins in a tiny panel. At a panel height of 212
    // the limit is 207: position 300 becomes 207 and 67 stays 67. At a height of 3 the limit is -2
    // and the result is 0.
    PendingDividerHeight = static_cast<int>(std::max<std::intptr_t>(std::min(message.WParam, limit), 0));
}

void TFramePatchSettings::TimerDividerTimer() {
    PanelWireBoxes->SetTopHeight(PendingDividerHeight);
}

TSplitter::TSplitter(QWidget *parent) : QWidget(parent) {
    setCursor(Qt::SizeVerCursor);
    // WMDividerPosition has this height built into its 5 (4 plus one pixel), so the two must
    // change together. Realign, the drag and minimumSizeHint() ask for height() instead.
    setFixedHeight(4);
}

// Of the four rows, the first is light and the last dark, which leaves two grey ones between them
// and makes the bar look raised.
void TSplitter::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    painter.setPen(QColor(192, 192, 192));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(QColor(64, 64, 64));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

// Remembers how far below the bar's top edge it was grabbed, 0 to 3, so that the bar does not jump
// to the pointer on the first move.
void TSplitter::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        FGrab = event->position().toPoint().y();
}

void TSplitter::mouseMoveEvent(QMouseEvent *event) {
    // The parent is the TWireBoxesPanel that adopted the bar, so its coordinates are those of the
    // area above, which starts at 0.
    const QWidget *panel = parentWidget();
    if (FGrab < 0 || !panel || !OnMoved)
        return;
    // No snapping: the area above and the one below keep at least MinSize pixels.
    const int wanted = mapToParent(event->position().toPoint()).y() - FGrab;
    // For a panel 212 high, 212 - 4 - 1 = 207. With the bar at 67, grabbed at row 2 and the
    // pointer now at row 12 of the bar, wanted is 79 - 2 = 77 and passes unchanged. If the panel
    // is too small for both minimums, the outer maximum gives the area above its MinSize.
    const int highest = panel->height() - height() - MinSize;
    OnMoved(std::max(MinSize, std::min(wanted, highest)));
}

void TSplitter::mouseReleaseEvent(QMouseEvent *event) {
    // Letting go of another button does not end a drag with the left one.
    if (event->button() == Qt::LeftButton)
        FGrab = -1;
}

TWireBoxesPanel::TWireBoxesPanel(QWidget *top, TSplitter *splitter, QWidget *rest, QWidget *parent)
    : QWidget(parent), FTop(top), FRest(rest), FSplitter(splitter) {
    // Makes the panel the Qt parent, and so the owner, of all three. Realign needs this first,
    // since setGeometry works in the parent's coordinates. The cast gives the list a single
    // element type.
    for (QWidget *w : {top, static_cast<QWidget *>(splitter), rest})
        w->setParent(this);
    Realign();
}

void TWireBoxesPanel::SetTopHeight(int height) {
    // Negative heights become 0, but there is no upper bound here; both callers in the sheet pass
    // a height already limited to the panel.
    FTopHeight = std::max(0, height);
    Realign();
}

void TWireBoxesPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A new size changes the width of all three widgets and the height of the common area, while
    // FTopHeight stays as it was.
    Realign();
}

// The top area keeps its height however small the panel gets; what is below it is cut off.
void TWireBoxesPanel::Realign() {
    const int w = width();
    FTop->setGeometry(0, 0, w, FTopHeight);
    FSplitter->setGeometry(0, FTopHeight, w, FSplitter->height());
    const int restTop = FTopHeight + FSplitter->height();
    // Without the maximum the height would go negative in a small panel: with a top height of 67
    // the common area starts at 71, and a panel 50 high would leave -21.
    FRest->setGeometry(0, restTop, w, std::max(0, height() - restTop));
}
