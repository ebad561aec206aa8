// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowKind.h"

#include "Catalogue.h"
#include "DescribeMessage.h"
#include "Notifications.h"
#include "Text.h"

namespace {

using namespace catalogue;

void Put(TRowKind &k, char c) {
    k.Text[k.Size++] = c;
}

void PutHex(TRowKind &k, std::uint8_t b) {
    Put(k, text::kHexDigits[b >> 4]);
    Put(k, text::kHexDigits[b & 15]);
}

// Whether the interpreter can write the row's fields: it would give no meaning (a range error)
// otherwise. Only the synth settings need their data unpacked and read to know.
bool Fits(const Row &row, ByteView p) {
    const int needs = row.Needs();
    if (needs != kNeedsUnpacking)
        return p.Size >= static_cast<std::size_t>(needs);
    thread_local text::TextBuf scratch;
    scratch.clear();
    try {
        AppendSynthSettings(scratch, p, row.Fields[0].Format == Fmt::SynthStatus, false);
    } catch (const ERangeError &) {
        return false;
    }
    return true;
}

} // namespace

TRowKind SysexKind(ByteView p) {
    TRowKind k;
    if (p.Size < 3)
        return k;
    const std::uint8_t opcode = p.Data[0] >> 2;
    PutHex(k, opcode);
    const Opcode *op = kOpcodes.ByOpcode[opcode];
    if (!op) {
        k.Slot = '-';
        k.Unknown = true;
        return k;
    }
    const bool pidForm = op->PidColumn != Pid::IfPid || p.Data[2] < 0x40;
    bool slotOn = op->Slot;
    for (const Table *t = pidForm ? op->PidForm : op->PlainForm; t;) {
        if (t->KindByte != kNoSelector) {
            const auto at = static_cast<std::size_t>(t->KindByte);
            if (at >= p.Size)
                return {};
            Put(k, '/');
            if (!pidForm && at == 2)
                Put(k, 'P');
            PutHex(k, p.Data[at]);
        }
        const Row &row = t->Selector == kNoSelector
                             ? t->Rows.back()
                             : t->Rows[t->RowOf[p.Data[static_cast<std::size_t>(t->Selector)]]];
        if (!Fits(row, p))
            return {};
        // The row for any other value of a byte the entry dispatches on: no row names the value.
        if (t->KindByte != kNoSelector && row.Sel < 0)
            k.Unknown = true;
        if (row.SlotOff)
            slotOn = false;
        t = row.Sub;
    }
    k.Slot = slotOn ? static_cast<char>('A' + (p.Data[0] & 3)) : '-';
    return k;
}

TRowKind RowKind(const TEventView &e) {
    TRowKind k;
    if (e.IsGap() || e.Size == 0)
        return k;
    const std::uint8_t status = e.Bytes[0];
    if (status == 0xF0) {
        // The interpreter's payload: without 0xF0, the header byte and the final byte.
        return e.Size >= 3 ? SysexKind(ByteView(e.Bytes + 2, e.Size - 3)) : k;
    }
    if (status < 0x80 || status > 0xEF)
        return k; // a later sysex piece, a system message
    for (const char *name = ChannelMessageName(status); *name; ++name)
        Put(k, *name == ' ' ? '-' : *name);
    return k;
}
