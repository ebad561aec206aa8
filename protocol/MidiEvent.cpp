// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiEvent.h"

#include <cstdlib>
#include <regex>

namespace {

// Lower case on purpose of the gap texts: ParseGapText matches "nm" and "pc", which the "NM" of
// SourceNames would not fit.
const char *SideOf(std::uint8_t sourceIndex) {
    return sourceIndex & 1 ? "nm" : "pc";
}

// us as a decimal number of units (1000 us or 1,000,000 us) with one decimal, rounded; without
// the C library's formatting, whose decimal point follows the user's locale.
std::string Tenths(std::uint64_t us, std::uint64_t unit) {
    // Adding half a unit rounds to the nearest tenth: 10650 us in ms gives (106500 + 500) / 1000 =
    // 107, shown as "10.7".
    const std::uint64_t tenths = (us * 10 + unit / 2) / unit;
    return std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
}

std::uint64_t FromTenths(const std::string &whole, const std::string &tenth, std::uint64_t unit) {
    // "10" and "7" with unit 1000 give 10000 + 700 = 10700 us. The patterns' digit limits keep the
    // products well within 64 bits.
    return std::strtoull(whole.c_str(), nullptr, 10) * unit +
           std::strtoull(tenth.c_str(), nullptr, 10) * unit / 10;
}

// Zero takes the plural too: "0 events".
const char *Plural(std::uint32_t n) {
    return n == 1 ? "" : "s";
}

} // namespace

std::string GapText(std::uint8_t sourceIndex, const TMyMidiEvent &gap) {
    const std::string n = std::to_string(gap.GapCount);
    // The wording here and the patterns in ParseGapText must change together, or written gaps can
    // no longer be read back.
    switch (gap.GapKind) {
    case TGapKind::MissedCycles:
        return "gap: missed " + n + " JACK cycle" + Plural(gap.GapCount) + " (" +
               Tenths(gap.GapSpanUs, 1000) + " ms)";
    case TGapKind::Skipped:
        return "gap: JACK skipped " + n + " cycle" + Plural(gap.GapCount) + " (" +
               Tenths(gap.GapSpanUs, 1000) + " ms)";
    case TGapKind::MayHaveMissed:
        return "gap: may have lost " + n + " JACK cycle" + Plural(gap.GapCount) + " (" +
               Tenths(gap.GapSpanUs, 1000) + " ms)";
    case TGapKind::Dropped:
        return "gap: dropped " + n + " event" + Plural(gap.GapCount);
    case TGapKind::Unavailable:
        // The count is not part of this text, nor of the late one, so reading either back gives a
        // count of 0.
        return std::string("gap: ") + SideOf(sourceIndex) + " not available for " +
               Tenths(gap.GapSpanUs, 1'000'000) + " s";
    case TGapKind::Late:
        return std::string("gap: ") + SideOf(sourceIndex) + " event recorded " + Tenths(gap.GapSpanUs, 1000) +
               " ms late";
    case TGapKind::None:
        // An event that is no gap gives the empty text.
        break;
    }
    return {};
}

bool ParseGapText(const std::string &text, TMyMidiEvent &gap) {
    // Turns away ordinary rows before the patterns are built, on the first call that needs them,
    // or tried.
    if (text.rfind("gap: ", 0) != 0)
        return false;
    // At most nine digits keep the count below 1,000,000,000, so std::stoul cannot throw and the
    // cast to 32 bits loses nothing.
    static const std::regex cycles(R"(gap: missed (\d{1,9}) JACK cycles? \((\d{1,12})\.(\d) ms\))");
    static const std::regex skipped(R"(gap: JACK skipped (\d{1,9}) cycles? \((\d{1,12})\.(\d) ms\))");
    static const std::regex mayHave(R"(gap: may have lost (\d{1,9}) JACK cycles? \((\d{1,12})\.(\d) ms\))");
    static const std::regex dropped(R"(gap: dropped (\d{1,9}) events?)");
    // The side is matched but not captured: a gap event holds no source index, so the caller has
    // to know the input from elsewhere.
    static const std::regex unavailable(R"(gap: (?:nm|pc) not available for (\d{1,9})\.(\d) s)");
    static const std::regex late(R"(gap: (?:nm|pc) event recorded (\d{1,12})\.(\d) ms late)");
    std::smatch m;
    // regex_match needs the whole text to fit, so a gap text with anything after it is refused.
    // The gap is assigned only on a match; on false it keeps its former value.
    if (std::regex_match(text, m, cycles))
        gap = TMyMidiEvent::Gap(TGapKind::MissedCycles, static_cast<std::uint32_t>(std::stoul(m[1])),
                                FromTenths(m[2], m[3], 1000));
    else if (std::regex_match(text, m, skipped))
        gap = TMyMidiEvent::Gap(TGapKind::Skipped, static_cast<std::uint32_t>(std::stoul(m[1])),
                                FromTenths(m[2], m[3], 1000));
    else if (std::regex_match(text, m, mayHave))
        gap = TMyMidiEvent::Gap(TGapKind::MayHaveMissed, static_cast<std::uint32_t>(std::stoul(m[1])),
                                FromTenths(m[2], m[3], 1000));
    else if (std::regex_match(text, m, dropped))
        gap = TMyMidiEvent::Gap(TGapKind::Dropped, static_cast<std::uint32_t>(std::stoul(m[1])), 0);
    else if (std::regex_match(text, m, unavailable))
        gap = TMyMidiEvent::Gap(TGapKind::Unavailable, 0, FromTenths(m[1], m[2], 1'000'000));
    else if (std::regex_match(text, m, late))
        gap = TMyMidiEvent::Gap(TGapKind::Late, 0, FromTenths(m[1], m[2], 1000));
    else
        return false;
    return true;
}
