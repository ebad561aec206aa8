// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message bytes for driving the sheets through the interpreter, and saving what a sheet looks like.

#include "ByteArray.h"
#include "Interpreter.h"
#include "TestBytes.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

inline std::string Interpret(const ByteArray &payload) {
    return InterpretSysex(payload).Meaning;
}

// With KORVANE_SHOTS set to a folder, saves what the widget looks like there.
inline void SaveShot(QWidget &w, const QString &name) {
    const QByteArray dir = qgetenv("KORVANE_SHOTS");
    if (!dir.isEmpty())
        w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// The darkest grey of a widget as it is drawn: the colour of its text where it holds text.
inline int DarkestGrey(QWidget *w) {
    const QImage image = w->grab().toImage();
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

// Relative luminance of a colour, as contrast ratios are defined on it.
inline double Luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The contrast between the darkest and the lightest pixel of a part of an image: for a part that
// holds text (or a mark) on its background, the contrast of the text. 1 for a blank part.
inline double Contrast(const QImage &image, const QRect &part) {
    double darkest = 1, lightest = 0;
    const QRect r = part.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const double l = Luminance(image.pixel(x, y));
            darkest = std::min(darkest, l);
            lightest = std::max(lightest, l);
        }
    return (lightest + 0.05) / (darkest + 0.05);
}

// Checks, on the sheet as it is drawn, that every value control of the sheet shows its text at a
// contrast of at least 4.5:1 and its tick or dot at 3:1 or more, while it stays disabled.
// Returns how many parts were measured.
inline int ExpectValuesReadable(QWidget &sheet) {
    const QImage image = sheet.grab().toImage();
    const auto inSheet = [&sheet](QWidget *w, const QRect &r) {
        return QRect(w->mapTo(&sheet, r.topLeft()), r.size());
    };
    int measured = 0;
    for (QLineEdit *edit : sheet.findChildren<QLineEdit *>()) {
        EXPECT_FALSE(edit->isEnabled()) << edit->objectName().toStdString();
        if (edit->text().isEmpty())
            continue;
        // Inside the frame, the text on the box's face.
        EXPECT_GE(Contrast(image, inSheet(edit, edit->rect().adjusted(3, 3, -3, -3))), 4.5)
            << edit->objectName().toStdString() << " '" << edit->text().toStdString() << "'";
        ++measured;
    }
    for (QAbstractButton *button : sheet.findChildren<QAbstractButton *>()) {
        const bool radio = qobject_cast<QRadioButton *>(button) != nullptr;
        if (!radio && !qobject_cast<QCheckBox *>(button))
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.rect = button->rect();
        QStyle *style = button->style();
        const QRect caption = style->subElementRect(
            radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, button);
        const QRect mark = style->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
        const std::string name =
            button->objectName().toStdString() + " '" + button->text().toStdString() + "'";
        EXPECT_GE(Contrast(image, inSheet(button, caption)), 4.5) << name;
        ++measured;
        if (button->isChecked()) {
            // Inside the box or circle's outline: the tick or dot on the box's face.
            EXPECT_GE(Contrast(image, inSheet(button, mark.adjusted(3, 3, -3, -3))), 3.0) << name << " mark";
            ++measured;
        }
    }
    return measured;
}
