#pragma once
// Registers the classes of the wiring half of the kit by name (connectors, wire layer, wire panel,
// module) so that module libraries and patches can name them. KitStartup and KitShutdown call
// these; they are counted with the kit.

void RegisterWiringClasses();
void UnRegisterWiringClasses();
