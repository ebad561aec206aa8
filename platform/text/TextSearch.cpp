// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextSearch.h"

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
    const qint64 len = text.size();
    QByteArray pattern = text;
    std::transform(pattern.begin(), pattern.end(), pattern.begin(), UpperAscii);
    while (stream->pos() <= stream->size() - len) {
        const qint64 start = stream->pos();
        const QByteArray got = stream->read(len);
        qint64 i = 0;
        while (i < got.size() && UpperAscii(got[i]) == pattern[i])
            ++i;
        if (i == len) {
            stream->seek(start);
            return start;
        }
        // A short read counts as a difference at the first missing byte.
        const qint64 next = std::min(start + i + 1, stream->size());
        if (!stream->seek(next) || next <= start)
            break;
    }
    return -1;
}
