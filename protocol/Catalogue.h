// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The synthesizer's message catalogue as tables: what the interpreter writes and what the row
// kinds read. Internal to protocol/.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// The message catalogue. Each opcode has one table per form; a table names the byte that
// selects a row, and its last row is the one for any other value. A row's text is a format
// whose conversions ("%d", "%.2d", "%.2x", "%s") take the row's fields in order.
namespace catalogue {

enum class Fmt : std::uint8_t {
    None,
    Dec,         // "%d" of the byte
    Dec2,        // "%.2d" of the byte
    Hex,         // "%.2x" of the byte
    Section,     // SectionName of the byte
    SectionBit5, // SectionName of bit 5 of the byte: global or poly
    SlotMask,    // SlotMaskText of the byte
    Slot,        // SlotName of the byte
    Knob,        // KnobName of the byte
    OnOff,       // OnOffText of the byte
    Word14,      // byte × 128 + next byte, "%d"
    SynthStatus, // DecodeSynthSettings with the status information
    SynthPlain,  // DecodeSynthSettings without it
    Patch,       // DecodePatchSettings
};

struct Field {
    std::uint8_t Index = 0;
    Fmt Format = Fmt::None;
};

enum class Notify : std::uint8_t { None, ParamChange, VoiceCounts };

// A row's text split once, at compile time, into the literal runs around its conversions.
struct Format {
    static constexpr int kMaxConversions = 5;
    const char *Text = "";
    std::uint8_t Run[kMaxConversions + 1] = {}; // literal characters before each conversion, then the tail
    std::uint8_t Skip[kMaxConversions] = {};    // length of each conversion ("%d" 2, "%.2x" 4)
    std::uint8_t Count = 0;

    constexpr Format() = default;
    constexpr Format(const char *text) : Text(text) {
        int run = 0;
        for (const char *s = text; *s; ++s) {
            if (*s != '%') {
                ++run;
                continue;
            }
            const int skip = s[1] == '.' ? 4 : 2; // "%d", "%s", "%.2x", "%.2d"
            Run[Count] = static_cast<std::uint8_t>(run);
            Skip[Count++] = static_cast<std::uint8_t>(skip);
            s += skip - 1;
            run = 0;
        }
        Run[Count] = static_cast<std::uint8_t>(run);
    }
};

struct Table;

// A row whose fields read unpacked data: whether they fit shows only when it is unpacked.
constexpr int kNeedsUnpacking = -1;

struct Row {
    int Sel = -1; // -1: any other value
    Format Text;
    Field Fields[5] = {};
    bool SlotOff = false;
    Notify Fires = Notify::None;
    const Table *Sub = nullptr; // a further table whose text follows this row's

    // The payload length the row's fields read (a shorter payload is a range error), or
    // kNeedsUnpacking.
    constexpr int Needs() const {
        int n = 0;
        for (const Field &f : Fields) {
            switch (f.Format) {
            case Fmt::None: break;
            case Fmt::Word14: n = std::max(n, f.Index + 2); break;
            case Fmt::Patch: n = std::max(n, 15); break; // the patch settings' bytes 0 to 14
            case Fmt::SynthStatus:
            case Fmt::SynthPlain: return kNeedsUnpacking;
            default: n = std::max(n, f.Index + 1); break;
            }
        }
        return n;
    }
};

constexpr int kNoSelector = -1;

// Each table finds its row by the selector byte in one step: the index is worked out from the
// rows when the program is compiled, so a new subcommand is still just a new row.
struct Table {
    int Selector; // payload index of the selector byte, or kNoSelector
    std::span<const Row> Rows;
    // The byte a row's kind names (RowKind): the selector, or the byte a form dispatches on
    // although it has only one row; kNoSelector for none.
    int KindByte;
    std::array<std::uint8_t, 256> RowOf{}; // selector value -> row; the last row for any other

    constexpr Table(int selector, std::span<const Row> rows, int kindByte = kNoSelector)
        : Selector(selector), Rows(rows), KindByte(selector != kNoSelector ? selector : kindByte) {
        const auto other = static_cast<std::uint8_t>(rows.size() - 1);
        RowOf.fill(other);
        for (std::size_t i = rows.size() - 1; i-- > 0;) // the first row of a value wins
            RowOf[static_cast<std::uint8_t>(rows[i].Sel)] = static_cast<std::uint8_t>(i);
    }
};

enum class Pid : std::uint8_t { Off, On, IfPid };

struct Opcode {
    std::string_view Opening;
    bool Slot;
    Pid PidColumn;
    bool Checksum;
    const Table *PidForm;   // the only table when PidColumn is not IfPid
    const Table *PlainForm; // byte 2 of 0x40 or more
};

using F = Fmt;

inline constexpr Row kIAm[] = {
    {0x00, "req   vers = %d.%.2d", {{3, F::Dec}, {4, F::Dec2}}},
    {0x01, "reply vers = %d.%.2d", {{3, F::Dec}, {4, F::Dec2}}},
    {-1, "unknown sub command %.2x", {{2, F::Hex}}},
};

inline constexpr Row kParam[] = {
    {0x2F, "select (dir?\?=#%d,sect=%s,mod=#%d,parm=#%d)", {{4, F::Dec}, {5, F::Section}, {6, F::Dec}, {7, F::Dec}}},
    {0x40,
     "change (sect=%s,mod=#%d,parm=#%d) to #%d",
     {{4, F::Section}, {5, F::Dec}, {6, F::Dec}, {7, F::Dec}},
     false,
     Notify::ParamChange},
    {0x43,
     "morph change (sect=%s,mod=#%d,parm=#%d) to #%d : dir=#%d",
     {{4, F::Section}, {5, F::Dec}, {6, F::Dec}, {7, F::Dec}, {8, F::Dec}}},
    {-1, "unknown sub command %.2x", {{3, F::Hex}}},
};

inline constexpr Row kNmInfo[] = {
    {0x05,
     "voice counts (#%d,#%d,#%d,#%d)",
     {{4, F::Dec}, {5, F::Dec}, {6, F::Dec}, {7, F::Dec}},
     true,
     Notify::VoiceCounts},
    {0x07, "Slot selection (%s)", {{4, F::SlotMask}}, true},
    {0x09, "Active slot (%s)", {{4, F::Slot}}, true},
    {0x39, "lights - 8 bytes"},
    {0x3A, "VU / SEQ change 1 + 10 bytes"},
    {0x40, "hw knob change (%s,mod=#%d,parm=#%d,val=#%d)", {{4, F::Section}, {5, F::Dec}, {6, F::Dec}, {7, F::Dec}}},
    {-1, "unknown sub command %.2x", {{3, F::Hex}}},
};

inline constexpr Row kAck[] = {
    {-1, "Ack, or data .."},
};

inline constexpr Row k17Pid[] = {
    {0x20, "get patch settings"},
    {0x25, "knob assignment    %s", {{6, F::Knob}}},
    {0x26, "knob assign change %s", {{4, F::Knob}}},
    {0x32, "module deletions (%s,#%d)", {{4, F::Section}, {5, F::Dec}}},
    {0x34, "module moves (%s,mod=#%d,x=#%d,y=#%d)", {{4, F::Section}, {5, F::Dec}, {6, F::Dec}, {7, F::Dec}}},
    {0x4B, "Get section info 1 (%s) ??", {{4, F::Section}}},
    {0x4F, "Get section info 2 (%s) ??", {{4, F::Section}}},
    {0x50, "cable insertion"},
    {0x51, "cable deletion"},
    {0x53, "Get section info 3 (%s) ??", {{4, F::Section}}},
    {0x54, "cable move"},
    {0x55, "Send controller snapshot", {}, true},
    {0x56, "Send note (%s,#%d)", {{4, F::OnOff}, {5, F::Dec}}},
    {0x68, "Get current notes"},
    {0x70, "Upload active slot (to PC)", {}, true},
    {-1, "[17 PID] unknown sub command %.2x", {{3, F::Hex}}},
};

inline constexpr Row k17Pm[] = {
    {0x07, "slot change (%s)", {{4, F::SlotMask}}},
    {0x09, "set active slot (%s)", {{4, F::Slot}}, true},
    {0x0A, "request patch (#%d,#%d,#%d)", {{4, F::Dec}, {5, F::Dec}, {6, F::Dec}}},
    {0x14, "get patch list from (#%d)", {{4, F::Word14}}, true},
    {-1, "[17 41] unknown subsub %.2x", {{3, F::Hex}}},
};
inline constexpr Table kT17Pm{3, k17Pm};

inline constexpr Row k17Plain[] = {
    {0x41, "pm ", {}, false, Notify::None, &kT17Pm},
    {0x44, "Get ext. synth settings"},
    {-1, "[17] unknown sub command %.2x", {{2, F::Hex}}},
};

inline constexpr Row k1CPid[] = {{-1, "[1c PID] unknown sub command %.2x", {{3, F::Hex}}}};
inline constexpr Row k1CPlain[] = {{-1, "[1c] unknown sub command %.2x", {{2, F::Hex}}}};
inline constexpr Row k1DPid[] = {{-1, "[1d PID] unknown sub command %.2x", {{3, F::Hex}}}};
inline constexpr Row k1DPlain[] = {{-1, "[1d] unknown sub command %.2x", {{2, F::Hex}}}};

inline constexpr Row k1EPid[] = {
    {0x01, "    ext. synth settings %s", {{0, F::SynthStatus}}},
    {0x10, "    patch settings %s", {{0, F::Patch}}},
    {0x25, "    section info 1 (%s) ??", {{4, F::SectionBit5}}},
    {0x29, "    section info 3 (%s) ??", {{4, F::SectionBit5}}},
    {0x2D, "    section info 2 (%s) ??", {{4, F::SectionBit5}}},
    {0x34, "    current notes"},
    {-1, "[1e PID] unknown sub command %.2x", {{3, F::Hex}}},
};
inline constexpr Row k1EPlain[] = {{-1, "[1e] unknown sub command %.2x", {{2, F::Hex}}}};

inline constexpr Row k1FPid[] = {
    {0x10, "patch settings %s", {{0, F::Patch}}},
    {0x18, "module insertion"},
    {0x21, "SEQ zoom in/out"},
    {-1, "[1f PID] : unknown sub command %.2x", {{3, F::Hex}}},
};
inline constexpr Row k1FPlain[] = {
    {0x41, "synth settings %s", {{0, F::SynthPlain}}, true},
    {0x50, "new patch"},
    {-1, "[1f] : unknown sub command %.2x", {{2, F::Hex}}},
};

inline constexpr Table kTIAm{2, kIAm}, kTParam{3, kParam}, kTNmInfo{3, kNmInfo}, kTAck{kNoSelector, kAck},
    kT17Pid{3, k17Pid}, kT17Plain{2, k17Plain}, kT1CPid{kNoSelector, k1CPid, 3},
    kT1CPlain{kNoSelector, k1CPlain, 2}, kT1DPid{kNoSelector, k1DPid, 3}, kT1DPlain{kNoSelector, k1DPlain, 2},
    kT1EPid{3, k1EPid}, kT1EPlain{kNoSelector, k1EPlain, 2}, kT1FPid{3, k1FPid}, kT1FPlain{2, k1FPlain};

struct OpcodeTable {
    const Opcode *ByOpcode[64] = {};
};

inline constexpr Opcode kOp00{"I Am ", false, Pid::Off, false, &kTIAm, nullptr};
inline constexpr Opcode kOp13{"Param ", true, Pid::On, false, &kTParam, nullptr};
inline constexpr Opcode kOp14{"NM info ", true, Pid::On, true, &kTNmInfo, nullptr};
inline constexpr Opcode kOp16{"", true, Pid::On, true, &kTAck, nullptr};
inline constexpr Opcode kOp17{"", true, Pid::IfPid, true, &kT17Pid, &kT17Plain};
inline constexpr Opcode kOp1C{"", true, Pid::IfPid, true, &kT1CPid, &kT1CPlain};
inline constexpr Opcode kOp1D{"", true, Pid::IfPid, true, &kT1DPid, &kT1DPlain};
inline constexpr Opcode kOp1E{"", true, Pid::IfPid, true, &kT1EPid, &kT1EPlain};
inline constexpr Opcode kOp1F{"", true, Pid::IfPid, true, &kT1FPid, &kT1FPlain};

constexpr OpcodeTable MakeOpcodes() {
    OpcodeTable t;
    t.ByOpcode[0x00] = &kOp00;
    t.ByOpcode[0x13] = &kOp13;
    t.ByOpcode[0x14] = &kOp14;
    t.ByOpcode[0x16] = &kOp16;
    t.ByOpcode[0x17] = &kOp17;
    t.ByOpcode[0x1C] = &kOp1C;
    t.ByOpcode[0x1D] = &kOp1D;
    t.ByOpcode[0x1E] = &kOp1E;
    t.ByOpcode[0x1F] = &kOp1F;
    return t;
}
inline constexpr OpcodeTable kOpcodes = MakeOpcodes();

} // namespace catalogue
