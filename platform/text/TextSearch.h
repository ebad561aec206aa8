// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Case-insensitive search for a text in a stream, used by the shell and by the kit's module
// definitions.

#include <QByteArray>

class QIODevice;

// Position (from the stream's start) where text begins at or after the current position,
// comparing a-z as A-Z; -1 when not found or when stream is null. A match leaves the stream
// at its first byte. After a mismatch at byte i of an attempt the next attempt begins just after
// that byte, not one byte after the attempt's start.
qint64 FindTextInStream(QIODevice *stream, const QByteArray &text);
