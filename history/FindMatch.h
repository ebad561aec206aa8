// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What Find in the History window stops at: the row at a time typed as "12.5s", "1500ms", "1:02.5"
// or "1:02:03", or a row that matches a text or an expression of the filter language.

#include "DisplayFilter.h"
#include "EventView.h"
#include "RowDescription.h"

#include <cstdint>
#include <string>

// A time typed to jump to, in microseconds since the session's first message; false for any other
// text. Blanks around it are let be, Unicode ones too (the text is UTF-8).
bool ParseFindTime(const std::string &text, std::int64_t &us);

// Whether Find stops at row: one the filter shows, or a gap whose text holds what was asked for.
// texts is scratch space, reused between rows.
bool FindMatches(const TDisplayFilter &filter, const TEventView &row, TRowTexts &texts);
