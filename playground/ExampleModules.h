// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The playground's example modules. Their faces (jacks, knobs, labels) come from the module
// library Modules.Res beside the program; the classes only give them names and a class chain.

#include "Module.h"

#include <vector>

class TOscillator : public TModule {
    Q_OBJECT
    KORVANE_COMPONENT(TOscillator)
public:
    using TModule::TModule;
};

// An oscillator slowed down: its section adds to the oscillator's.
class TLfo : public TOscillator {
    Q_OBJECT
    KORVANE_COMPONENT(TLfo)
public:
    using TOscillator::TOscillator;
};

class TFilter : public TModule {
    Q_OBJECT
    KORVANE_COMPONENT(TFilter)
public:
    using TModule::TModule;
};

class TMixer : public TModule {
    Q_OBJECT
    KORVANE_COMPONENT(TMixer)
public:
    using TModule::TModule;
};

class TEnvelope : public TModule {
    Q_OBJECT
    KORVANE_COMPONENT(TEnvelope)
public:
    using TModule::TModule;
};

class TOutputStage : public TModule {
    Q_OBJECT
    KORVANE_COMPONENT(TOutputStage)
public:
    using TModule::TModule;
};

std::vector<const TComponentClass *> ExampleModuleClasses();
// Counted like the kit: call after KitStartup.
void RegisterExampleModules();
void UnRegisterExampleModules();
