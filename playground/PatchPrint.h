// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text of `korvane-kit --print`: one line per module and per knob value, one per wire.

#include <QString>

class TWirePanel;

// "module <name> <class> <left> <top> <title>" per module, "value <module>.<knob> <value>" per
// knob of it, then "wire <src end> <dst end> <drawn colour>" per wire.
QString PrintPatch(const TWirePanel &panel);
