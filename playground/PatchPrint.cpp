// SPDX-License-Identifier: GPL-3.0-or-later
#include "PatchPrint.h"

#include "Connector.h"
#include "Knob.h"
#include "Module.h"
#include "ObjectText.h"
#include "WirePanel.h"

// Writes the patch as text in two passes over the panel: modules first, each followed by its knob
// values, then the wires. Both passes go by the panel's index, so the lines keep its order. The
// title ends its line, so spaces in it do not shift the fields before it.
QString PrintPatch(const TWirePanel &panel) {
    QString out;
    for (int i = 0; i < panel.ModuleCount(); ++i) {
        const TCustomModule *m = panel.GetModule(i);
        out += QStringLiteral("module %1 %2 %3 %4 %5\n")
                   .arg(m->Name(), m->ClassName())
                   .arg(m->x())
                   .arg(m->y())
                   .arg(m->Title());
        for (const TComponent *c : m->ComponentList())
            if (auto *knob = dynamic_cast<const TKnob *>(c))
                out += QStringLiteral("value %1.%2 %3\n").arg(m->Name(), knob->Name()).arg(knob->Value());
    }
    // A connector without an owner prints with an empty module part, as in ".In", since its
    // owner's name cannot be read.
    const auto end = [](const TConnector *c) {
        return QStringLiteral("%1.%2").arg(c->Owner() ? c->Owner()->Name() : QString(), c->Name());
    };
    for (int i = 0; i < panel.WireCount(); ++i) {
        TConnector *src = panel.WireSrc(i);
        // As the wire layer draws it: the colour of the net's output, white without one.
        TConnector *output = src->FindOutput();
        const TColor colour = output ? output->WireColor() : clWhite;
        out +=
            QStringLiteral("wire %1 %2 %3\n")
                .arg(end(src), end(panel.WireDst(i)), QString::fromUtf8(ValueToText(ColorToValue(colour))));
    }
    return out;
}
