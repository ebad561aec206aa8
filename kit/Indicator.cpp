// SPDX-License-Identifier: GPL-3.0-or-later
#include "Indicator.h"

#include "KitResources.h"

#include <QPainter>

TCustomIndicator::TCustomIndicator(QWidget *parent) : QWidget(parent) {}

void TCustomIndicator::Construct() {
    ChooseImages();
    resize(std::max(FActiveImage.width(), FInactiveImage.width()),
           std::max(FActiveImage.height(), FInactiveImage.height()));
    SetEnabled(false);
}

void TCustomIndicator::SetActive(bool value) {
    if (value == FActive)
        return;
    FActive = value;
    update();
}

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

void TIndicator::ChooseImages() {
    FActiveImage = KitPicture(5);
    FInactiveImage = KitPicture(6);
}
