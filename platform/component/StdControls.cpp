// SPDX-License-Identifier: GPL-3.0-or-later
#include "StdControls.h"

#include <QBuffer>
#include <QImage>

namespace {
TValue BinaryOrNothing(const QByteArray &data) {
    return TValue::Binary(data);
}
// The kind is checked because Bytes is empty in a value that holds something else: without the
// check, a number given for Glyph.Data would clear the glyph instead of being refused.
QByteArray ToBinary(const TValue &v) {
    if (v.Kind != TValue::vkBinary)
        throw EPropertyError(QStringLiteral("Binary data is expected, not %1").arg(v.KindName()));
    return v.Bytes;
}
} // namespace

QByteArray PictureToPng(const QPixmap &picture) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return out;
}

// Empty data means no picture and gives a null pixmap, the counterpart of GlyphData and
// PictureData returning no bytes for one.
QPixmap PngToPicture(const QByteArray &data) {
    if (data.isEmpty())
        return {};
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!data.startsWith(signature))
        throw EPropertyError(QStringLiteral("The picture is not PNG data"));
    QImage image;
    // Data that begins like a PNG but is cut short or damaged gets past the signature test and is
    // refused here.
    if (!image.loadFromData(data, "PNG"))
        throw EPropertyError(QStringLiteral("The picture cannot be read"));
    return QPixmap::fromImage(image);
}

KORVANE_DEFINE_CLASS(TSpeedButton, TControlClass(), [](TPropertyTable &t) {
    t.String("Caption", &TSpeedButton::Caption, &TSpeedButton::SetCaption, Default(TValue::String({})));
    t.Bool("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat, Default(TValue::Boolean(false)));
    // ToBinary runs before the setter, so a value of the wrong kind throws with the old glyph
    // still in place.
    t.Custom(
        "Glyph.Data",
        [](const TComponent &c) {
            return BinaryOrNothing(dynamic_cast<const TSpeedButton &>(c).GlyphData());
        },
        [](TComponent &c, const TValue &v) { dynamic_cast<TSpeedButton &>(c).SetGlyphData(ToBinary(v)); },
        Default(TValue::Binary({})));
    t.Ignore("OnClick");
})

KORVANE_DEFINE_CLASS(TImage, TControlClass(), [](TPropertyTable &t) {
    t.Custom(
        "Picture.Data",
        [](const TComponent &c) { return BinaryOrNothing(dynamic_cast<const TImage &>(c).PictureData()); },
        [](TComponent &c, const TValue &v) { dynamic_cast<TImage &>(c).SetPictureData(ToBinary(v)); },
        Default(TValue::Binary({})));
    t.Bool("Stretch", &TImage::Stretch, &TImage::SetStretch, Default(TValue::Boolean(false)));
    t.Ignore("Transparent");
})

KORVANE_DEFINE_CLASS(TTrackBar, TCustomControlClass(), [](TPropertyTable &t) {
    // QSlider holds its value within the current range, so the order of setting matters: on a new
    // track bar, Position 50 set before Max 100 ends up as 10.
    t.Int("Max", &TTrackBar::Max, &TTrackBar::SetMax, Default(TValue::Integer(10)));
    t.Int("Min", &TTrackBar::Min, &TTrackBar::SetMin, Default(TValue::Integer(0)));
    t.Int("Position", &TTrackBar::Position, &TTrackBar::SetPosition, Default(TValue::Integer(0)));
    t.Ignore("OnChange");
})

KORVANE_DEFINE_CLASS(TUpDown, TCustomControlClass(), [](TPropertyTable &t) {
    // QSpinBox keeps its range ordered: Min 150 set while Max is 100 raises Max to 150 as well.
    t.Int("Min", &TUpDown::Min, &TUpDown::SetMin, Default(TValue::Integer(0)));
    t.Int("Max", &TUpDown::Max, &TUpDown::SetMax, Default(TValue::Integer(100)));
    t.Int("Position", &TUpDown::Position, &TUpDown::SetPosition, Default(TValue::Integer(0)));
    t.Ignore("OnClick");
    t.Ignore("OnChanging");
})

TSpeedButton::TSpeedButton(QWidget *parent) : QToolButton(parent), TComponent(this) {
    resize(23, 22);
}

void TSpeedButton::SetGlyphData(const QByteArray &data) {
    // PngToPicture throws before the assignment, so refused data leaves both FGlyph and the icon
    // as they were.
    FGlyph = PngToPicture(data);
    setIcon(FGlyph.isNull() ? QIcon() : QIcon(FGlyph));
    // The icon size follows the glyph's own, since QToolButton would otherwise shrink a larger one
    // to fit.
    setIconSize(FGlyph.isNull() ? QSize(16, 16) : FGlyph.size());
}

TImage::TImage(QWidget *parent) : QLabel(parent), TComponent(this) {
    resize(105, 105);
}

void TImage::SetPictureData(const QByteArray &data) {
    // The pixmap is kept in FPicture as PictureData encodes from it, whatever Stretch does to the
    // display.
    FPicture = PngToPicture(data);
    setPixmap(FPicture);
}

TTrackBar::TTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent), TComponent(this) {
    // Qt's own slider range ends at 99, so it is set here to agree with the published default Max
    // of 10.
    setRange(0, 10);
    resize(150, 45);
}

TUpDown::TUpDown(QWidget *parent) : QSpinBox(parent), TComponent(this) {
    // Likewise, a plain QSpinBox stops at 99, one short of the published default Max.
    setRange(0, 100);
    resize(17, 25);
}
