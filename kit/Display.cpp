// SPDX-License-Identifier: GPL-3.0-or-later
#include "Display.h"

#include "KitGeometry.h"
#include "Knob.h"

#include <QMouseEvent>

// Shows an integer as text in one of the permitted formats and passes that text to a linked knob
// as its hint. A new value or format is stored first, then the caption is rebuilt by FormatValue
// and the hint follows. A left click on a clickable display steps to the next permitted format.
// The permitted set must be assigned before the format: a format outside the current set is
// replaced through NextFormat. A caption set directly bypasses all this and leaves the stored
// value alone.
KORVANE_DEFINE_CLASS(TDisplay, TControlClass(), [](TPropertyTable &t) {
    t.SetOf("DisplayFormats", &TDisplay::DisplayFormatBits, &TDisplay::SetDisplayFormatBits,
            {"dfUnsigned", "dfSigned", "dfNote"});
    t.Enum("DisplayFormat", &TDisplay::DisplayFormat, &TDisplay::SetDisplayFormat,
           {"dfUnsigned", "dfSigned", "dfNote"}, Default(TValue::Ident("dfUnsigned")));
    t.Bool("Clickable", &TDisplay::Clickable, &TDisplay::SetClickable, Default(TValue::Boolean(false)));
    t.Color("Color", &TDisplay::ColorValue, &TDisplay::SetColorValue, Default(TValue::Integer(9534208)));
    // Width and Height keep their place among the control's bounds, with their own defaults.
    t.Int("Width", &TDisplay::DisplayWidth, &TDisplay::SetDisplayWidth, Default(TValue::Integer(33)));
    t.Int("Height", &TDisplay::DisplayHeight, &TDisplay::SetDisplayHeight, Default(TValue::Integer(15)));
    t.Bool("AutoSize", &TDisplay::AutoSize, &TDisplay::SetAutoSize, Default(TValue::Boolean(false)));
    t.Enum("BorderStyle", &TDisplay::BorderStyle, &TDisplay::SetBorderStyle,
           {"sbsNone", "sbsSingle", "sbsSunken"}, Default(TValue::Ident("sbsSunken")));
    // A display keeps the caption it was given until a value or format replaces it.
    t.String("Caption", &TDisplay::Caption, &TDisplay::SetCaption, Default(TValue::String(QString())));
    t.Enum("Alignment", &TDisplay::TextAlignment, &TDisplay::SetTextAlignment,
           {"taLeftJustify", "taRightJustify", "taCenter"}, Default(TValue::Ident("taLeftJustify")));
})

TDisplay::TDisplay(QWidget *parent) : QLabel(parent), TComponent(this) {
    // The same number as the published default 9534208 (0x917B00). The two must change together,
    // or a new display would differ from its own default; the same holds for the 33 x 15 size
    // below.
    SetColorValue(0x917B00);
    setAutoFillBackground(true);
    SetBorderStyle(sbsSunken);
    setLineWidth(1);
    setIndent(1);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::WindowText, Qt::white);
    setPalette(p);
    QFont f = font();
    f.setPixelSize(10);
    setFont(f);
    setText(QStringLiteral("0.57"));
    resize(33, 15);
    // FClickable is already false, but the mouse attribute of a new widget is not yet set, and
    // this call sets it.
    SetClickable(false);
}

TDisplay::~TDisplay() {
    // Only a knob that still points back here is reset; one that has moved to another display
    // keeps its link.
    if (FLinkedKnob && FLinkedKnob->Display() == this)
        FLinkedKnob->SetDisplay(nullptr);
}

// Sets this side of the link only and gives the new knob the current caption as its hint. The knob
// must outlive the link, because the destructor reads through this pointer.
void TDisplay::SetLinkedKnob(TKnob *knob) {
    if (knob == FLinkedKnob)
        return;
    FLinkedKnob = knob;
    UpdateKnobHint();
}

void TDisplay::SetShownValue(int value) {
    // Setting the value already held does nothing, so a caption given through SetCaption survives
    // it.
    if (value == FShownValue)
        return;
    FShownValue = value;
    setText(FormatValue(value));
    UpdateKnobHint();
}

void TDisplay::UpdateKnobHint() {
    if (FLinkedKnob)
        FLinkedKnob->SetHint(text());
}

// Stores the set before asking NextFormat, which searches the stored set. With dfUnsigned current
// and a new set of only dfNote, the search passes dfSigned, finds dfNote, and SetDisplayFormat
// then rebuilds the caption.
void TDisplay::SetDisplayFormats(TDisplayFormats formats) {
    // Bits is public and equality compares the whole byte, so stray bits are masked off before the
    // comparison.
    formats = TDisplayFormats::FromBits(formats.Bits);
    TDisplayFormat f = FDisplayFormat;
    if (!(formats == FDisplayFormats)) {
        FDisplayFormats = formats;
        if (!formats.Contains(f))
            f = NextFormat(f);
    }
    SetDisplayFormat(f);
}

void TDisplay::SetDisplayFormat(TDisplayFormat format) {
    // A format outside the set gives way to the next permitted one: with dfUnsigned and dfNote
    // allowed, asking for dfSigned yields dfNote. With an empty set the result is dfUnsigned.
    if (!FDisplayFormats.Contains(format))
        format = NextFormat(format);
    if (format == FDisplayFormat)
        return;
    FDisplayFormat = format;
    setText(FormatValue(FShownValue));
    UpdateKnobHint();
}

void TDisplay::SetClickable(bool value) {
    FClickable = value;
    setAttribute(Qt::WA_TransparentForMouseEvents, !value);
}

void TDisplay::SetColorValue(TColor color) {
    FColor = color;
    const QColor value = ColorToQColor(color);
    QPalette p = palette();
    p.setColor(QPalette::Window, value);
    p.setColor(QPalette::Disabled, QPalette::Window, value);
    setPalette(p);
}

TDisplayFormat TDisplay::NextFormat(TDisplayFormat f) const {
    // Without this exit the loop below would never end on an empty set.
    if (FDisplayFormats.Empty())
        return dfUnsigned;
    // An out-of-range format starts at -1, so the search begins with dfUnsigned. The step comes
    // before the test, so f itself is tried last and a set with one member returns that member.
    int i = f <= dfNote ? static_cast<int>(f) : -1;
    do
        i = (i + 1) % 3;
    while (!FDisplayFormats.Contains(static_cast<TDisplayFormat>(i)));
    return static_cast<TDisplayFormat>(i);
}

QString TDisplay::FormatValue(int value) const {
    if (FDisplayFormats.Empty())
        return QString::number(value);
    switch (FDisplayFormat) {
    case dfUnsigned:
        return QString::number(value);
    case dfSigned:
        // Widened before subtracting, so that the lowest int cannot overflow. 64 shows as 0, and 0
        // shows as -64.
        return QString::number(static_cast<long long>(value) - 64);
    case dfNote:
        return RoraviVe::NoteName(value);
    }
    return QStringLiteral("unh");
}

void TDisplay::Loaded() {
    TComponent::Loaded();
    resize(width(), 15);
}

void TDisplay::mousePressEvent(QMouseEvent *event) {
    event->accept(); // a clickable display takes its presses; the others never get any
    // With a single permitted format NextFormat returns the current one, and SetDisplayFormat then
    // changes nothing.
    if (event->button() == Qt::LeftButton)
        SetDisplayFormat(NextFormat(FDisplayFormat));
}

// Replaces the text only: the shown value stays and the linked knob's hint is not updated.
void TDisplay::SetCaption(const QString &caption) {
    setText(caption);
    if (FAutoSize)
        adjustSize();
}

// Fits the size once when switched on; after that SetCaption refits it, while value and format
// changes keep the size.
void TDisplay::SetAutoSize(bool value) {
    FAutoSize = value;
    if (value)
        adjustSize();
}

void TDisplay::SetBorderStyle(TStaticBorderStyle value) {
    FBorderStyle = value;
    switch (value) {
    case sbsNone:
        setFrameStyle(QFrame::NoFrame);
        break;
    case sbsSingle:
        setFrameStyle(QFrame::Box | QFrame::Plain);
        break;
    default:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    }
}

TDisplay::TAlignment TDisplay::TextAlignment() const {
    // Only the horizontal bits count here; anything that is neither centred nor right reads as
    // left.
    const Qt::Alignment a = alignment() & Qt::AlignHorizontal_Mask;
    return a & Qt::AlignHCenter ? taCenter : a & Qt::AlignRight ? taRightJustify : taLeftJustify;
}

void TDisplay::SetTextAlignment(TAlignment value) {
    const Qt::Alignment h = value == taCenter         ? Qt::AlignHCenter
                            : value == taRightJustify ? Qt::AlignRight
                                                      : Qt::AlignLeft;
    // The vertical bits are carried over, so changing the horizontal alignment does not move the
    // text up or down.
    setAlignment(h | (alignment() & Qt::AlignVertical_Mask));
}

void TDisplay::paintEvent(QPaintEvent *event) {
    ++FPaintCount;
    QLabel::paintEvent(event);
}
