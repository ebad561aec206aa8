// SPDX-License-Identifier: GPL-3.0-or-later
#include "WallClockText.h"

#include <QDateTime>

// Formats a Unix time in microseconds, cut to milliseconds, with the UTC offset in force at that
// instant, so daylight saving is respected.
std::string WallClockText(std::int64_t unixUs) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(unixUs / 1000);
    const int offset = t.offsetFromUtc() / 60; // minutes east of UTC
    // The sign is written separately: -210 becomes 210, then 3 and 30, giving "-03:30".
    const int minutes = offset < 0 ? -offset : offset;
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toStdString() + (offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'))
               .toStdString();
}
