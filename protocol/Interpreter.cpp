// SPDX-License-Identifier: GPL-3.0-or-later
#include "Interpreter.h"

#include "Catalogue.h"
#include "Formatters.h"
#include "Notifications.h"
#include "Text.h"

#include <array>
#include <span>
#include <string_view>

// Builds the meaning of a system-exclusive body from the catalogue's tables. Both entry points
// check the length and run Interpret on a per-thread buffer. Interpret reserves room for the
// columns, writes the opcode's opening words, lets RunTable walk the rows and their sub-tables,
// and fills the columns in last. A Context carries the payload, the buffer and the switches
// through that walk. InterpretSysex also obeys this global filter and fires notifications;
// InterpretSysexQuietly does neither.
TFilterSet MessageFilter{};

void SetFilterSetBit(TFilterSet &set, unsigned n, bool on) {
    if (n > 255)
        throw ERangeError();
    // Number 70 is bit 6 of word 2.
    const std::uint32_t mask = 1u << (n % 32);
    if (on)
        set[n / 32] |= mask;
    else
        set[n / 32] &= ~mask;
}

// The range test comes first, so a number above 255 counts as absent and never indexes the array;
// setting such a number throws instead.
bool FilterSetContains(const TFilterSet &set, unsigned n) { return n <= 255 && (set[n / 32] >> (n % 32)) & 1; }

void SetMessageFilterBit(unsigned n, bool on) { SetFilterSetBit(MessageFilter, n, on); }
bool MessageFilterContains(unsigned n) { return FilterSetContains(MessageFilter, n); }

namespace {

using namespace catalogue;

// The slot letter sits at 0, the pid digits at 2 and 3 and the checksum text from 5, so the words
// start at 13.
constexpr std::size_t kColumnsWidth = 2 + 3 + 8; // slot, pid, checksum

struct Context {
    ByteView P;
    text::TextBuf &Out;
    // Starts as the opcode's setting. A row on the path can switch it off but not on again, and
    // Interpret reads it back after the walk.
    bool SlotOn = false;
    bool Notify = true; // fire the notification slots
};

// A field beyond the payload's end throws out of the whole walk and leaves the row half written in
// the buffer, so the callers copy the text out only after Interpret returns.
void AppendField(Context &c, const Field &f) {
    switch (f.Format) {
    case Fmt::None: break;
    case Fmt::Dec: text::AppendDec(c.Out, c.P.At(f.Index)); break;
    case Fmt::Dec2: text::AppendDec(c.Out, c.P.At(f.Index), 2); break;
    case Fmt::Hex: text::AppendHex2(c.Out, c.P.At(f.Index)); break;
    case Fmt::Section: AppendSectionName(c.Out, c.P.At(f.Index)); break;
    // A byte of 0x20 gives section 1, "poly"; the other bits are ignored.
    case Fmt::SectionBit5: AppendSectionName(c.Out, (c.P.At(f.Index) >> 5) & 1); break;
    case Fmt::SlotMask: AppendSlotMaskText(c.Out, c.P.At(f.Index)); break;
    case Fmt::Slot: AppendSlotName(c.Out, c.P.At(f.Index)); break;
    case Fmt::Knob: AppendKnobName(c.Out, c.P.At(f.Index)); break;
    case Fmt::OnOff: AppendOnOffText(c.Out, c.P.At(f.Index)); break;
    case Fmt::Word14: {
        // The high byte comes first, 7 bits each: 2 and 5 give 261.
        const unsigned hi = c.P.At(f.Index), lo = c.P.At(f.Index + 1u);
        text::AppendDec(c.Out, hi * 128 + lo);
        break;
    }
    case Fmt::SynthStatus: AppendSynthSettings(c.Out, c.P, true, c.Notify); break;
    case Fmt::SynthPlain: AppendSynthSettings(c.Out, c.P, false, c.Notify); break;
    case Fmt::Patch: AppendPatchSettings(c.Out, c.P, c.Notify); break;
    }
}

// Copies the literal runs and fills each conversion with the next field.
void AppendRowText(Context &c, const Row &row) {
    const Format &f = row.Text;
    const char *s = f.Text;
    for (int i = 0; i < f.Count; ++i) {
        c.Out.append(s, f.Run[i]);
        // Run[i] is the length of the literal text before conversion i and Skip[i] that of the
        // conversion itself, so s moves past both. Count conversions have Count + 1 runs, the last
        // of which is copied after the loop.
        s += f.Run[i] + f.Skip[i];
        AppendField(c, row.Fields[i]);
    }
    c.Out.append(s, f.Run[f.Count]);
}

// An unset slot is skipped before its bytes are read, so a short payload throws here only when
// someone listens.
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
    // The last row serves a table without a selector, so a table needs at least one row. Otherwise
    // RowOf turns the selector byte's value into a row index.
    const Row *row = &t.Rows.back();
    if (t.Selector != kNoSelector)
        row = &t.Rows[t.RowOf[c.P.At(static_cast<std::size_t>(t.Selector))]];
    if (row->SlotOff)
        c.SlotOn = false;
    // The text goes before Fire, so a payload too short for the row's fields throws before that
    // notification is sent.
    AppendRowText(c, *row);
    if (c.Notify)
        Fire(c, row->Fires);
    // The sub-table's words continue in the same buffer. Nothing limits the depth, so the tables
    // must not lead back to themselves.
    if (row->Sub)
        RunTable(c, *row->Sub);
}

// Adds all bytes but the last to 0x23, modulo 128: for 04 00 40 and a final byte it gives 0x67.
// Comparing i + 1 with the size avoids a wrap on an empty payload.
std::uint8_t Checksum(ByteView p) {
    unsigned sum = 0x23;
    for (std::size_t i = 0; i + 1 < p.Size; ++i)
        sum = (sum + p.Data[i]) & 0x7F;
    return static_cast<std::uint8_t>(sum);
}

} // namespace

namespace {

// The meaning into out: the columns, then the words. The payload has at least 3 bytes. A range error
// passes through.
void Interpret(ByteView payload, text::TextBuf &out, bool notify, TSysexColumns *columns) {
    // The upper six bits are the opcode and the lower two the slot: 0x06 is opcode 1, slot C.
    const unsigned opcode = payload.Data[0] >> 2;
    out.clear();
    out.append(kColumnsWidth, ' '); // the columns are filled in once the entry has run
    bool slotOn = false, pidOn = false, checksumOn = false;

    if (const Opcode *op = kOpcodes.ByOpcode[opcode]) {
        // Only an IfPid opcode looks at the third byte, taking the pid form below 0x40. The others
        // always take PidForm, so PlainForm is needed for IfPid alone.
        const bool pidForm = op->PidColumn != Pid::IfPid || payload.Data[2] < 0x40;
        slotOn = op->Slot;
        pidOn = op->PidColumn == Pid::On || (op->PidColumn == Pid::IfPid && pidForm);
        checksumOn = op->Checksum;
        out.append(op->Opening.data(), op->Opening.size());
        Context c{payload, out, slotOn, notify};
        RunTable(c, pidForm ? *op->PidForm : *op->PlainForm);
        slotOn = c.SlotOn;
    } else {
        out += "unknown opcode : ";
        text::AppendHex2(out, static_cast<std::uint8_t>(opcode));
        out += " (in sysex : ";
        text::AppendHex2(out, static_cast<std::uint8_t>(opcode * 4));
        out += ')';
    }

    // Taken after the last append, so that it cannot be left behind if the buffer moves while
    // growing.
    char *col = out.data();
    col[0] = slotOn ? static_cast<char>('A' + (payload.Data[0] & 3)) : '-';
    if (pidOn) {
        col[2] = text::kHexDigits[payload.Data[2] >> 4];
        col[3] = text::kHexDigits[payload.Data[2] & 15];
    } else {
        col[2] = '-';
    }
    std::size_t checksumWidth = 1;
    if (checksumOn) {
        const std::uint8_t sum = Checksum(payload), last = payload.Data[payload.Size - 1];
        if (sum == last) {
            col[5] = 'o';
            col[6] = 'k';
            checksumWidth = 2;
        } else {
            // The computed sum stands before the received one. The eight characters fill the
            // column up to the words; the width of 7 keeps the closing blank out of the Checksum
            // text.
            const char mismatch[8] = {'[',
                                      text::kHexDigits[sum >> 4],
                                      text::kHexDigits[sum & 15],
                                      '-',
                                      text::kHexDigits[last >> 4],
                                      text::kHexDigits[last & 15],
                                      ']',
                                      ' '};
            std::copy(mismatch, mismatch + 8, col + 5);
            checksumWidth = 7;
        }
    } else {
        col[5] = '-';
    }
    if (columns) {
        // Appended to cleared texts: assigning pieces of a buffer trips a false overlap warning.
        const char *c = col;
        columns->Slot.clear();
        columns->Slot += c[0];
        columns->Pid.clear();
        columns->Pid.append(c + 2, pidOn ? 2 : 1);
        columns->Checksum.clear();
        columns->Checksum.append(c + 5, checksumWidth);
        columns->Words.clear();
        columns->Words.append(c + kColumnsWidth, out.size() - kColumnsWidth);
    }
}

// One buffer per thread, reused: the meaning is built there and copied out once.
text::TextBuf &Buffer() {
    // The next interpretation on this thread overwrites the text. A notification slot must
    // therefore not start one, as it runs while the buffer is still being filled.
    thread_local text::TextBuf out;
    return out;
}

} // namespace

void InterpretSysex(ByteView payload, std::string &meaning, std::string &hex) {
    meaning.clear();
    hex.clear();
    if (payload.Size < 3)
        return;
    // Returning before Interpret means that a filtered message fires no notification either.
    if (MessageFilterContains(payload.Data[0] >> 2))
        return;
    text::TextBuf &out = Buffer();
    Interpret(payload, out, true, nullptr); // a range error leaves both texts empty
    meaning.assign(out.data(), out.size());
    hex.reserve(payload.Size * 3);
    AppendHexDump(hex, payload.Data, payload.Size);
}

void InterpretSysexQuietly(ByteView payload, std::string &meaning, TSysexColumns *columns) {
    meaning.clear();
    // Emptied up front because Interpret fills the columns only at its end; a range error so
    // leaves them empty.
    if (columns)
        *columns = {};
    if (payload.Size < 3)
        return;
    text::TextBuf &out = Buffer();
    Interpret(payload, out, false, columns);
    meaning.assign(out.data(), out.size());
}

TInterpretation InterpretSysex(const ByteArray &payload) {
    TInterpretation r;
    InterpretSysex(ByteView(payload), r.Meaning, r.Hex);
    return r;
}
