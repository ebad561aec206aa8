// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowDescription.h"

void DescribeRow(const TEventView &event, TRowTexts &texts, unsigned) {
    texts = TRowTexts();
    texts.Source = SourceNames[event.SourceIndex & 1];
}
