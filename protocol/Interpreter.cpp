// SPDX-License-Identifier: GPL-3.0-or-later
#include "Interpreter.h"

#include "Formatters.h"
#include "Notifications.h"
#include "Text.h"

#include <array>
#include <span>
#include <string_view>

TFilterSet MessageFilter{};

void SetFilterSetBit(TFilterSet &set, unsigned n, bool on) {
    if (n > 255)
        throw ERangeError();
    const std::uint32_t mask = 1u << (n % 32);
    if (on)
        set[n / 32] |= mask;
    else
        set[n / 32] &= ~mask;
}

bool FilterSetContains(const TFilterSet &set, unsigned n) { return n <= 255 && (set[n / 32] >> (n % 32)) & 1; }

void SetMessageFilterBit(unsigned n, bool on) { SetFilterSetBit(MessageFilter, n, on); }
bool MessageFilterContains(unsigned n) { return FilterSetContains(MessageFilter, n); }

// The message catalogue. Each opcode has one table per form; a table names the byte that
// selects a row, and its last row is the one for any other value. A row's text is a format
// whose conversions ("%d", "%.2d", "%.2x", "%s") take the row's fields in order.
namespace {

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

struct Row {
    int Sel = -1; // -1: any other value
    Format Text;
    Field Fields[5] = {};
    bool SlotOff = false;
    Notify Fires = Notify::None;
    const Table *Sub = nullptr; // a further table whose text follows this row's
};

constexpr int kNoSelector = -1;

// Each table finds its row by the selector byte in one step: the index is worked out from the
// rows when the program is compiled, so a new subcommand is still just a new row.
struct Table {
    int Selector; // payload index of the selector byte, or kNoSelector
    std::span<const Row> Rows;
    std::array<std::uint8_t, 256> RowOf{}; // selector value -> row; the last row for any other

    constexpr Table(int selector, std::span<const Row> rows) : Selector(selector), Rows(rows) {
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

constexpr Row kIAm[] = {
    {0x00, "req   vers = %d.%.2d", {{3, F::Dec}, {4, F::Dec2}}},
    {0x01, "reply vers = %d.%.2d", {{3, F::Dec}, {4, F::Dec2}}},
    {-1, "unknown sub command %.2x", {{2, F::Hex}}},
};

constexpr Row kParam[] = {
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

constexpr Row kNmInfo[] = {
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

constexpr Row kAck[] = {
    {-1, "Ack, or data .."},
};

constexpr Row k17Pid[] = {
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

constexpr Row k17Pm[] = {
    {0x07, "slot change (%s)", {{4, F::SlotMask}}},
    {0x09, "set active slot (%s)", {{4, F::Slot}}, true},
    {0x0A, "request patch (#%d,#%d,#%d)", {{4, F::Dec}, {5, F::Dec}, {6, F::Dec}}},
    {0x14, "get patch list from (#%d)", {{4, F::Word14}}, true},
    {-1, "[17 41] unknown subsub %.2x", {{3, F::Hex}}},
};
constexpr Table kT17Pm{3, k17Pm};

constexpr Row k17Plain[] = {
    {0x41, "pm ", {}, false, Notify::None, &kT17Pm},
    {0x44, "Get ext. synth settings"},
    {-1, "[17] unknown sub command %.2x", {{2, F::Hex}}},
};

constexpr Row k1CPid[] = {{-1, "[1c PID] unknown sub command %.2x", {{3, F::Hex}}}};
constexpr Row k1CPlain[] = {{-1, "[1c] unknown sub command %.2x", {{2, F::Hex}}}};
constexpr Row k1DPid[] = {{-1, "[1d PID] unknown sub command %.2x", {{3, F::Hex}}}};
constexpr Row k1DPlain[] = {{-1, "[1d] unknown sub command %.2x", {{2, F::Hex}}}};

constexpr Row k1EPid[] = {
    {0x01, "    ext. synth settings %s", {{0, F::SynthStatus}}},
    {0x10, "    patch settings %s", {{0, F::Patch}}},
    {0x25, "    section info 1 (%s) ??", {{4, F::SectionBit5}}},
    {0x29, "    section info 3 (%s) ??", {{4, F::SectionBit5}}},
    {0x2D, "    section info 2 (%s) ??", {{4, F::SectionBit5}}},
    {0x34, "    current notes"},
    {-1, "[1e PID] unknown sub command %.2x", {{3, F::Hex}}},
};
constexpr Row k1EPlain[] = {{-1, "[1e] unknown sub command %.2x", {{2, F::Hex}}}};

constexpr Row k1FPid[] = {
    {0x10, "patch settings %s", {{0, F::Patch}}},
    {0x18, "module insertion"},
    {0x21, "SEQ zoom in/out"},
    {-1, "[1f PID] : unknown sub command %.2x", {{3, F::Hex}}},
};
constexpr Row k1FPlain[] = {
    {0x41, "synth settings %s", {{0, F::SynthPlain}}, true},
    {0x50, "new patch"},
    {-1, "[1f] : unknown sub command %.2x", {{2, F::Hex}}},
};

constexpr Table kTIAm{2, kIAm}, kTParam{3, kParam}, kTNmInfo{3, kNmInfo}, kTAck{kNoSelector, kAck},
    kT17Pid{3, k17Pid}, kT17Plain{2, k17Plain}, kT1CPid{kNoSelector, k1CPid}, kT1CPlain{kNoSelector, k1CPlain},
    kT1DPid{kNoSelector, k1DPid}, kT1DPlain{kNoSelector, k1DPlain}, kT1EPid{3, k1EPid},
    kT1EPlain{kNoSelector, k1EPlain}, kT1FPid{3, k1FPid}, kT1FPlain{2, k1FPlain};

struct OpcodeTable {
    const Opcode *ByOpcode[64] = {};
};

constexpr Opcode kOp00{"I Am ", false, Pid::Off, false, &kTIAm, nullptr};
constexpr Opcode kOp13{"Param ", true, Pid::On, false, &kTParam, nullptr};
constexpr Opcode kOp14{"NM info ", true, Pid::On, true, &kTNmInfo, nullptr};
constexpr Opcode kOp16{"", true, Pid::On, true, &kTAck, nullptr};
constexpr Opcode kOp17{"", true, Pid::IfPid, true, &kT17Pid, &kT17Plain};
constexpr Opcode kOp1C{"", true, Pid::IfPid, true, &kT1CPid, &kT1CPlain};
constexpr Opcode kOp1D{"", true, Pid::IfPid, true, &kT1DPid, &kT1DPlain};
constexpr Opcode kOp1E{"", true, Pid::IfPid, true, &kT1EPid, &kT1EPlain};
constexpr Opcode kOp1F{"", true, Pid::IfPid, true, &kT1FPid, &kT1FPlain};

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
constexpr OpcodeTable kOpcodes = MakeOpcodes();

constexpr std::size_t kColumnsWidth = 2 + 3 + 8; // slot, pid, checksum

struct Context {
    ByteView P;
    text::TextBuf &Out;
    bool SlotOn = false;
};

void AppendField(Context &c, const Field &f) {
    switch (f.Format) {
    case Fmt::None: break;
    case Fmt::Dec: text::AppendDec(c.Out, c.P.At(f.Index)); break;
    case Fmt::Dec2: text::AppendDec(c.Out, c.P.At(f.Index), 2); break;
    case Fmt::Hex: text::AppendHex2(c.Out, c.P.At(f.Index)); break;
    case Fmt::Section: AppendSectionName(c.Out, c.P.At(f.Index)); break;
    case Fmt::SectionBit5: AppendSectionName(c.Out, (c.P.At(f.Index) >> 5) & 1); break;
    case Fmt::SlotMask: AppendSlotMaskText(c.Out, c.P.At(f.Index)); break;
    case Fmt::Slot: AppendSlotName(c.Out, c.P.At(f.Index)); break;
    case Fmt::Knob: AppendKnobName(c.Out, c.P.At(f.Index)); break;
    case Fmt::OnOff: AppendOnOffText(c.Out, c.P.At(f.Index)); break;
    case Fmt::Word14: {
        const unsigned hi = c.P.At(f.Index), lo = c.P.At(f.Index + 1u);
        text::AppendDec(c.Out, hi * 128 + lo);
        break;
    }
    case Fmt::SynthStatus: AppendSynthSettings(c.Out, c.P, true); break;
    case Fmt::SynthPlain: AppendSynthSettings(c.Out, c.P, false); break;
    case Fmt::Patch: AppendPatchSettings(c.Out, c.P); break;
    }
}

// Copies the literal runs and fills each conversion with the next field.
void AppendRowText(Context &c, const Row &row) {
    const Format &f = row.Text;
    const char *s = f.Text;
    for (int i = 0; i < f.Count; ++i) {
        c.Out.append(s, f.Run[i]);
        s += f.Run[i] + f.Skip[i];
        AppendField(c, row.Fields[i]);
    }
    c.Out.append(s, f.Run[f.Count]);
}

void Fire(const Context &c, Notify n) {
    const ByteView &p = c.P;
    switch (n) {
    case Notify::None: break;
    case Notify::ParamChange:
        if (OnParamChange)
            OnParamChange(p.At(0) & 3, p.At(4), p.At(5), p.At(6), p.At(7));
        break;
    case Notify::VoiceCounts:
        if (OnVoiceCounts)
            OnVoiceCounts(p.At(4), p.At(5), p.At(6), p.At(7));
        break;
    }
}

void RunTable(Context &c, const Table &t) {
    const Row *row = &t.Rows.back();
    if (t.Selector != kNoSelector)
        row = &t.Rows[t.RowOf[c.P.At(static_cast<std::size_t>(t.Selector))]];
    if (row->SlotOff)
        c.SlotOn = false;
    AppendRowText(c, *row);
    Fire(c, row->Fires);
    if (row->Sub)
        RunTable(c, *row->Sub);
}

std::uint8_t Checksum(ByteView p) {
    unsigned sum = 0x23;
    for (std::size_t i = 0; i + 1 < p.Size; ++i)
        sum = (sum + p.Data[i]) & 0x7F;
    return static_cast<std::uint8_t>(sum);
}

} // namespace

void InterpretSysex(ByteView payload, std::string &meaning, std::string &hex) {
    meaning.clear();
    hex.clear();
    if (payload.Size < 3)
        return;
    const unsigned opcode = payload.Data[0] >> 2;
    if (MessageFilterContains(opcode))
        return;

    // One buffer per thread, reused: the meaning is built there and copied out once.
    thread_local text::TextBuf out;
    out.clear();
    out.append(kColumnsWidth, ' '); // the columns are filled in once the entry has run
    bool slotOn = false, pidOn = false, checksumOn = false;

    if (const Opcode *op = kOpcodes.ByOpcode[opcode]) {
        const bool pidForm = op->PidColumn != Pid::IfPid || payload.Data[2] < 0x40;
        slotOn = op->Slot;
        pidOn = op->PidColumn == Pid::On || (op->PidColumn == Pid::IfPid && pidForm);
        checksumOn = op->Checksum;
        out.append(op->Opening.data(), op->Opening.size());
        Context c{payload, out, slotOn};
        RunTable(c, pidForm ? *op->PidForm : *op->PlainForm); // a range error leaves both texts empty
        slotOn = c.SlotOn;
    } else {
        out += "unknown opcode : ";
        text::AppendHex2(out, static_cast<std::uint8_t>(opcode));
        out += " (in sysex : ";
        text::AppendHex2(out, static_cast<std::uint8_t>(opcode * 4));
        out += ')';
    }

    char *col = out.data();
    col[0] = slotOn ? static_cast<char>('A' + (payload.Data[0] & 3)) : '-';
    if (pidOn) {
        col[2] = text::kHexDigits[payload.Data[2] >> 4];
        col[3] = text::kHexDigits[payload.Data[2] & 15];
    } else {
        col[2] = '-';
    }
    if (checksumOn) {
        const std::uint8_t sum = Checksum(payload), last = payload.Data[payload.Size - 1];
        if (sum == last) {
            col[5] = 'o';
            col[6] = 'k';
        } else {
            const char mismatch[8] = {'[',
                                      text::kHexDigits[sum >> 4],
                                      text::kHexDigits[sum & 15],
                                      '-',
                                      text::kHexDigits[last >> 4],
                                      text::kHexDigits[last & 15],
                                      ']',
                                      ' '};
            std::copy(mismatch, mismatch + 8, col + 5);
        }
    } else {
        col[5] = '-';
    }
    meaning.assign(out.data(), out.size());
    hex.reserve(payload.Size * 3);
    AppendHexDump(hex, payload.Data, payload.Size);
}

TInterpretation InterpretSysex(const ByteArray &payload) {
    TInterpretation r;
    InterpretSysex(ByteView(payload), r.Meaning, r.Hex);
    return r;
}
