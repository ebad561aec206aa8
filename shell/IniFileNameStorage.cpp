// The settings file name, for builds of the shell without the main window (which otherwise holds it).
#include "Support.h"

QString IniFileName;
