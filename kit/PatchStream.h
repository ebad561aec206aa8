// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Patch files: a wire panel with its modules and connections in the component text form.
//
// The panel's "Connections" list holds one "Module.Connector Module.Connector" line per wire (the
// wire's Src first). Loading builds the new modules aside, gives each its face from the module
// library and then the values the patch stored for it, and only then replaces this panel's
// modules, takes the patch's snap grid and makes the connections here; a file that cannot be
// loaded leaves the panel as it was.
// The TWirePanel members are declared in WirePanel.h.

#include <QString>

#include <functional>
#include <stdexcept>

class QWidget;

// Errors of the kit.
class ERoraviVe : public std::runtime_error {
public:
    explicit ERoraviVe(const QString &text) : std::runtime_error(text.toStdString()), FText(text) {}
    QString Text() const { return FText; }

private:
    QString FText;
};

// A patch that cannot be read or whose connections cannot all be made.
class ECorruptPatch : public ERoraviVe {
public:
    using ERoraviVe::ERoraviVe;
};

// The two texts of a corrupt patch (the carriage returns are part of them).
extern const char *const SCorruptPatch;     // an empty connection line, or not a patch at all
extern const char *const SCannotConnectAll; // a connection line that names the wrong things

// Where the first faulty connection line of a load is shown. The default is a warning box over
// the panel's window; tests and command-line tools replace it. Returns the previous hook; an empty
// hook restores the box.
using TPatchMessageHook = std::function<void(QWidget *panel, const QString &text)>;
TPatchMessageHook SetPatchMessageHook(TPatchMessageHook hook);

// The module library that loading a patch gives the modules their faces from: "Modules.Res" in
// the program's folder unless set (tests, other programs). An empty name restores the default.
QString ModuleLibraryFile();
void SetModuleLibraryFile(const QString &fileName);
// The module library's text held in memory instead (a fuzzer that loads thousands of patches);
// an empty text goes back to reading ModuleLibraryFile() at each load.
void SetModuleLibraryText(const QByteArray &text);

