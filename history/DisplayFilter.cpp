// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayFilter.h"

std::string TFilterError::Text() const { return "column " + std::to_string(Column) + ": " + Message; }

TFilterParse TDisplayFilter::Parse(std::string_view) { return {true, {}}; }
std::string TDisplayFilter::Print() const { return {}; }
TFilterVerdict TDisplayFilter::Decide(const TEventView &) const { return TFilterVerdict::Shown; }
bool TDisplayFilter::MatchesCell(std::string_view) const { return true; }
std::vector<TFilterTerm> TDisplayFilter::Terms() const { return {}; }

TFilterParse ParseDisplayFilter(std::string_view text, TDisplayFilter &filter) { return filter.Parse(text); }
