// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session's wall-clock start as the History window, its copies and its exports write it: local
// time, which takes the system's time zone.

#include <cstdint>
#include <string>

// Local time with its offset: "2026-12-16 08:21:03.123 +01:00".
std::string WallClockText(std::int64_t unixUs);
