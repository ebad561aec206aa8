// SPDX-License-Identifier: GPL-3.0-or-later
// Any text as a display filter: an error with a column inside the text, or a filter whose printed
// form reads back into the same filter and prints the same. The same bytes as a stored event: its
// row is described, and it has a kind exactly when the interpreter gives it a meaning.

#include "DisplayFilter.h"
#include "RowDescription.h"
#include "RowKind.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    TDisplayFilter filter;
    const TFilterParse parsed = filter.Parse(text);
    if (parsed.Ok) {
        const std::string printed = filter.Print();
        TDisplayFilter again;
        if (!again.Parse(printed).Ok || !(again == filter) || again.Print() != printed)
            std::abort();
    } else if (parsed.Error.Column < 1 || static_cast<std::size_t>(parsed.Error.Column) > size + 1 ||
               parsed.Error.Message.empty()) {
        std::abort();
    }

    TEventView event;
    event.SourceIndex = size & 1;
    event.Bytes = data;
    event.Size = static_cast<std::uint32_t>(size);
    event.Piece = 2;
    if (size == 0)
        return 0;
    TRowTexts texts;
    DescribeRow(event, texts);
    const TRowKind kind = RowKind(event);
    // A whole system-exclusive message has a slot column exactly when it has a meaning.
    if (data[0] == 0xF0 && kind.Empty() != texts.Slot.empty())
        std::abort();
    if (data[0] == 0xF0 && !kind.Empty() && texts.Slot[0] != kind.Slot)
        std::abort();
    filter.Matches(event, [&] { return std::string_view(texts.Cell); });
    return 0;
}
