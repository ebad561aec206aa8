// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextSearch.h"

#include <QBuffer>
#include <QIODevice>

#include <algorithm>

namespace {
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
} // namespace

qint64 FindTextInStream(QIODevice *stream, const QByteArray &text) {
    if (!stream)
        return -1;
    // The rest of the stream read once and searched in memory (a read per position costs an
    // allocation per byte of a module library).
    const qint64 base = stream->pos();
    QByteArray read;
    const char *rest;
    qint64 size;
    if (auto *buffer = qobject_cast<QBuffer *>(stream); buffer && base <= buffer->data().size()) {
        rest = buffer->data().constData() + base; // searched where it lies, without a copy
        size = buffer->data().size() - base;
    } else {
        read = stream->readAll();
        rest = read.constData();
        size = read.size();
    }
    const qint64 len = text.size();
    QByteArray pattern = text;
    std::transform(pattern.begin(), pattern.end(), pattern.begin(), UpperAscii);
    qint64 start = 0;
    while (start <= size - len) {
        qint64 i = 0;
        while (i < len && UpperAscii(rest[start + i]) == pattern[i])
            ++i;
        if (i == len) {
            stream->seek(base + start);
            return base + start;
        }
        // The next attempt begins just after the byte that differed.
        const qint64 next = std::min(start + i + 1, size);
        if (next <= start)
            break;
        start = next;
    }
    stream->seek(base + std::min(start, size));
    return -1;
}
