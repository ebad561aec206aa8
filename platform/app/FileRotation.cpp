// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileRotation.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// Moves a non-empty regular file to its ".1" name with a single rename. lstat examines a link
// itself, not its target, so links are refused. An empty file returns before the rename, which
// leaves an older ".1" in place.
QString KeepAsPrevious(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    if (status.st_size == 0)
        return {};
    if (std::rename(name.constData(), QFile::encodeName(path + QStringLiteral(".1")).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}
