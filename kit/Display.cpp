// SPDX-License-Identifier: GPL-3.0-or-later
#include "Display.h"

#include "KitGeometry.h"
#include "Knob.h"

#include <QMouseEvent>

TDisplay::TDisplay(QWidget *parent) : QLabel(parent) {
    SetColor(QColor(0x00, 0x7B, 0x91));
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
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
    SetClickable(false);
}

TDisplay::~TDisplay() {
    if (FLinkedKnob && FLinkedKnob->Display() == this)
        FLinkedKnob->SetDisplay(nullptr);
}

void TDisplay::SetLinkedKnob(TKnob *knob) {
    if (knob == FLinkedKnob)
        return;
    FLinkedKnob = knob;
    UpdateKnobHint();
}

void TDisplay::SetShownValue(int value) {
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

void TDisplay::SetDisplayFormats(TDisplayFormats formats) {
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

void TDisplay::SetColor(const QColor &value) {
    FColor = value;
    QPalette p = palette();
    p.setColor(QPalette::Window, value);
    p.setColor(QPalette::Disabled, QPalette::Window, value);
    setPalette(p);
}

TDisplayFormat TDisplay::NextFormat(TDisplayFormat f) const {
    if (FDisplayFormats.Empty())
        return dfUnsigned;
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
        return QString::number(static_cast<long long>(value) - 64);
    case dfNote:
        return RoraviVe::NoteName(value);
    }
    return QStringLiteral("unh");
}

void TDisplay::Loaded() {
    resize(width(), 15);
}

void TDisplay::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        SetDisplayFormat(NextFormat(FDisplayFormat));
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void TDisplay::paintEvent(QPaintEvent *event) {
    ++FPaintCount;
    QLabel::paintEvent(event);
}
