// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowKind.h"

TRowKind SysexKind(ByteView) { return {}; }
TRowKind RowKind(const TEventView &) { return {}; }
