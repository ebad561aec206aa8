// SPDX-License-Identifier: GPL-3.0-or-later
#include "Indicator.h"

#include "KitResources.h"

#include <QPainter>

// A lamp publishes only what its class adds: the graphic control's bounds come first.
KORVANE_DEFINE_ABSTRACT_CLASS(TCustomIndicator, TControlClass(), [](TPropertyTable &) {})
KORVANE_DEFINE_CLASS(TIndicator, TCustomIndicator::StaticClass(), [](TPropertyTable &t) {
    t.Bool("Active", &TCustomIndicator::Active, &TCustomIndicator::SetActive); // always written
})

TCustomIndicator::TCustomIndicator(QWidget *parent) : QWidget(parent), TComponent(this) {}

void TCustomIndicator::Construct() {
    ChooseImages();
    // Room for the larger picture in each direction lets SetActive switch pictures with a repaint
    // and no resize.
    resize(std::max(FActiveImage.width(), FInactiveImage.width()),
           std::max(FActiveImage.height(), FInactiveImage.height()));
    // FEnabled starts true, so a lamp lets the mouse through only once this has run.
    SetEnabled(false);
}

void TCustomIndicator::SetActive(bool value) {
    if (value == FActive)
        return;
    FActive = value;
    update();
}

// Sets the lamp's own flag and the mouse attribute; QWidget's enabled state is not touched.
void TCustomIndicator::SetEnabled(bool value) {
    FEnabled = value;
    setAttribute(Qt::WA_TransparentForMouseEvents, !value);
}

void TCustomIndicator::paintEvent(QPaintEvent *) {
    ++FPaintCount;
    const QPixmap &image = FActive ? FActiveImage : FInactiveImage;
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, image);
}

TIndicator::TIndicator(QWidget *parent) : TCustomIndicator(parent) {
    Construct();
}

// KitStartup must have run first: until then KitPicture returns null pixmaps, and the lamp would
// get size 0 x 0 and paint nothing.
void TIndicator::ChooseImages() {
    FActiveImage = KitPicture(5);
    FInactiveImage = KitPicture(6);
}
