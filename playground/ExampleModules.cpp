// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExampleModules.h"

// Defines class records for six example modules, each with a callback that leaves its property
// table untouched, and enters or removes them as one group. The list in ExampleModuleClasses
// drives both directions.
KORVANE_DEFINE_CLASS(TOscillator, TModule::StaticClass(), [](TPropertyTable &) {})
KORVANE_DEFINE_CLASS(TLfo, TOscillator::StaticClass(), [](TPropertyTable &) {})
KORVANE_DEFINE_CLASS(TFilter, TModule::StaticClass(), [](TPropertyTable &) {})
KORVANE_DEFINE_CLASS(TMixer, TModule::StaticClass(), [](TPropertyTable &) {})
KORVANE_DEFINE_CLASS(TEnvelope, TModule::StaticClass(), [](TPropertyTable &) {})
KORVANE_DEFINE_CLASS(TOutputStage, TModule::StaticClass(), [](TPropertyTable &) {})

std::vector<const TComponentClass *> ExampleModuleClasses() {
    // TLfo stands after TOscillator, the class it descends from.
    return {&TOscillator::StaticClass(), &TLfo::StaticClass(),      &TFilter::StaticClass(),
            &TMixer::StaticClass(),      &TEnvelope::StaticClass(), &TOutputStage::StaticClass()};
}

void RegisterExampleModules() {
    for (const TComponentClass *c : ExampleModuleClasses())
        RegisterClass(*c);
}

void UnRegisterExampleModules() {
    // Walks the list in the order of registration, not in reverse.
    for (const TComponentClass *c : ExampleModuleClasses())
        UnRegisterClass(*c);
}
