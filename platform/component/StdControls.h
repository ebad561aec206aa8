// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plain controls that module library files and patches may build modules from: a speed button, an
// image, a track bar and an up-down pair, each with a small published set.

#include "ClassRegistry.h"
#include "Component.h"

#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

// Pictures are stored as PNG data; anything else is refused when read.
QByteArray PictureToPng(const QPixmap &picture);
QPixmap PngToPicture(const QByteArray &data); // throws EPropertyError

class TSpeedButton : public QToolButton, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TSpeedButton)
public:
    explicit TSpeedButton(QWidget *parent = nullptr);
    QString Caption() const { return text(); }
    void SetCaption(const QString &caption) { setText(caption); }
    QByteArray GlyphData() const { return FGlyph.isNull() ? QByteArray() : PictureToPng(FGlyph); }
    void SetGlyphData(const QByteArray &data);
    bool Flat() const { return autoRaise(); }
    void SetFlat(bool value) { setAutoRaise(value); }

private:
    QPixmap FGlyph;
};

class TImage : public QLabel, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TImage)
public:
    explicit TImage(QWidget *parent = nullptr);
    QByteArray PictureData() const { return FPicture.isNull() ? QByteArray() : PictureToPng(FPicture); }
    void SetPictureData(const QByteArray &data);
    bool Stretch() const { return hasScaledContents(); }
    void SetStretch(bool value) { setScaledContents(value); }

private:
    QPixmap FPicture;
};

class TTrackBar : public QSlider, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TTrackBar)
public:
    explicit TTrackBar(QWidget *parent = nullptr);
    int Min() const { return minimum(); }
    void SetMin(int v) { setMinimum(v); }
    int Max() const { return maximum(); }
    void SetMax(int v) { setMaximum(v); }
    int Position() const { return value(); }
    void SetPosition(int v) { setValue(v); }
};

class TUpDown : public QSpinBox, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TUpDown)
public:
    explicit TUpDown(QWidget *parent = nullptr);
    int Min() const { return minimum(); }
    void SetMin(int v) { setMinimum(v); }
    int Max() const { return maximum(); }
    void SetMax(int v) { setMaximum(v); }
    int Position() const { return value(); }
    void SetPosition(int v) { setValue(v); }
};
