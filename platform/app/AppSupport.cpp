// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStandardPaths>

#include <cstring>

QFont MonospacedFont() {
    QFont f(QStringLiteral("Courier New"), 8);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    if (!QFontInfo(f).fixedPitch()) {
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(8);
    }
    return f;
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
