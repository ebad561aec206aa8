// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

// Picks the grids' fixed-pitch font and shrinks it to the row height, finds the folder for file
// dialogs, and gives the text of system errors. MonospacedFont asks QFontInfo which font Qt really
// found, since a missing family is silently replaced, and passes its choice through
// FitFontToHeight.
QFont MonospacedFont() {
    QFont f(QStringLiteral("Courier New"), 8);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    if (!QFontInfo(f).fixedPitch()) {
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(8);
    }
    return FitFontToHeight(f, kGridTextHeight);
}

QFont FitFontToHeight(QFont font, int pixels) {
    const auto height = [](const QFont &f) {
        const QFontMetrics m(f);
        return m.ascent() + m.descent();
    };
    // Half a point at a time, as fonts are hinted to whole pixels; never below a readable size.
    constexpr double kSmallest = 4;
    // A font sized in pixels reports a point size of -1 and is shrunk in whole pixels below.
    if (font.pointSizeF() > 0) {
        for (double size = font.pointSizeF(); height(font) > pixels && size > kSmallest;) {
            // The last step is cut short at the limit: 4.2 goes to 4, not 3.7, and the loop ends
            // there even if the font is still too tall.
            size = std::max(kSmallest, size - 0.5);
            font.setPointSizeF(size);
        }
    } else {
        for (int size = font.pixelSize(); height(font) > pixels && size > kSmallest;)
            font.setPixelSize(--size);
    }
    return font;
}

QString UserFilesFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QFileInfo info(documents);
    if (!documents.isEmpty() && info.isDir() && info.isWritable())
        return documents;
    return QDir::homePath();
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
