// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a patch file, loaded into a panel that holds modules and wires. A load either
// succeeds, and then saving and loading again gives the same modules and wires, or fails with an
// error and leaves the panel exactly as it was. Nothing else may happen.

#include "Connector.h"
#include "ExampleModules.h"
#include "KitResources.h"
#include "PatchStream.h"
#include "WireBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
TWireBox *Box = nullptr;
QTemporaryDir *Dir = nullptr;

QStringList State() {
    QStringList out;
    TWirePanel *p = Box->WirePanel();
    for (int i = 0; i < p->ModuleCount(); ++i) {
        TCustomModule *m = p->GetModule(i);
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(m->Name(), m->ClassName())
                   .arg(m->x())
                   .arg(m->y())
                   .arg(m->Title());
    }
    for (int i = 0; i < p->WireCount(); ++i)
        out << QStringLiteral("%1.%2 %3.%4")
                   .arg(p->WireSrc(i)->Owner()->Name(), p->WireSrc(i)->Name(), p->WireDst(i)->Owner()->Name(),
                        p->WireDst(i)->Name());
    return out;
}

[[noreturn]] void Finding(const char *what, const QStringList &a, const QStringList &b) {
    std::fprintf(stderr, "%s\n--- before\n%s\n--- after\n%s\n", what, qPrintable(a.join('\n')),
                 qPrintable(b.join('\n')));
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    KitStartup();
    RegisterExampleModules();
    SetModuleLibraryFile(QDir(QCoreApplication::applicationDirPath()).filePath("Modules.Res"));
    SetPatchMessageHook([](QWidget *, const QString &) {});
    Dir = new QTemporaryDir;
    Box = Create<TWireBox>(nullptr, nullptr);
    Box->resize(400, 300);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString path = Dir->filePath("in.pch");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    TWirePanel *panel = Box->WirePanel();
    if (panel->ModuleCount() > 40)
        panel->DeleteAllModules();
    const QStringList before = State();
    try {
        panel->LoadFromFile(path);
    } catch (const std::exception &) {
        const QStringList after = State();
        if (after != before)
            Finding("a failed load changed the panel", before, after);
        return 0;
    }
    // Loaded: a save and a load of that must give the same patch (names as saving gives them).
    const QString again = Dir->filePath("again.pch");
    panel->SaveToFile(again);
    const QStringList saved = State();
    try {
        panel->LoadFromFile(again);
    } catch (const std::exception &e) {
        Finding(e.what(), saved, {});
    }
    const QStringList reloaded = State();
    if (reloaded != saved)
        Finding("save -> load differs", saved, reloaded);
    return 0;
}
