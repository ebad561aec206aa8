/*
 * Registers and unregisters the wiring classes by walking one shared list, so both calls cover the
 * same set in the same order.
 */
#include "WiringClasses.h"

#include "Connector.h"
#include "Module.h"
#include "WireOverlay.h"
#include "WirePanel.h"

namespace {
const TComponentClass *const *Classes() {
    // Built on the first call, not at program start; a new class goes before the nullptr, which
    // ends both loops.
    static const TComponentClass *const list[] = {
        &TConnector::StaticClass(), &TInput::StaticClass(),     &TOutput::StaticClass(),
        &TWireOverlay::StaticClass(), &TWirePanel::StaticClass(), &TModule::StaticClass(), nullptr};
    return list;
}
} // namespace

void RegisterWiringClasses() {
    for (const TComponentClass *const *c = Classes(); *c; ++c)
        RegisterClass(**c);
}

void UnRegisterWiringClasses() {
    for (const TComponentClass *const *c = Classes(); *c; ++c)
        UnRegisterClass(**c);
}
