// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message bytes for driving the sheets through the interpreter, and saving what a sheet looks like.

#include "ByteArray.h"
#include "TestBytes.h"
#include "Interpreter.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <algorithm>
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
