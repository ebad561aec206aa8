// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a patch, loaded into a panel that holds modules and wires. A load either succeeds,
// and then saving and loading again gives the same modules (with the same faces and values) and
// wires, or fails with an error and leaves the panel exactly as it was. Nothing else may happen.
//
// Built to run hundreds of inputs a second under the sanitizers: the patch is loaded from memory,
// the module library is held in memory, the save goes to a buffer, and an input with more objects
// than MaxObjects is passed over (a few modules reach every path that hundreds reach).

#include "Connector.h"
#include "ExampleModules.h"
#include "KitResources.h"
#include "Knob.h"
#include "ObjectText.h"
#include "PatchStream.h"
#include "WireBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int MaxObjects = 40;
TWireBox *Box = nullptr;

int CountObjects(const TObjectNode &node) {
    int n = 1;
    for (const TObjectNode &child : node.Children)
        n += CountObjects(child);
    return n;
}

QStringList State() {
    QStringList out;
    TWirePanel *p = Box->WirePanel();
    for (int i = 0; i < p->ModuleCount(); ++i) {
        TCustomModule *m = p->GetModule(i);
        QString face;
        for (const TComponent *c : m->ComponentList()) {
            face += QLatin1Char(' ') + c->ClassName();
            if (auto *knob = dynamic_cast<const TKnob *>(c))
                face += QLatin1Char('=') + QString::number(knob->Value());
        }
        out << QStringLiteral("%1 %2 %3 %4 %5 |%6")
                   .arg(m->Name(), m->ClassName())
                   .arg(m->x())
                   .arg(m->y())
                   .arg(m->Title(), face);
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
    QFile library(QDir(QCoreApplication::applicationDirPath()).filePath("Modules.Res"));
    if (!library.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no Modules.Res beside the fuzzer\n");
        std::abort();
    }
    SetModuleLibraryText(library.readAll());
    SetPatchMessageHook([](QWidget *, const QString &) {});
    Box = Create<TWireBox>(nullptr, nullptr);
    Box->resize(400, 300);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        if (CountObjects(ObjectTextToTree(text)) > MaxObjects)
            return 0;
    } catch (const std::exception &) {
        // Not well formed: the load below must say so, and change nothing.
    }
    TWirePanel *panel = Box->WirePanel();
    const QStringList before = State();
    try {
        panel->LoadFromText(text);
    } catch (const std::exception &) {
        const QStringList after = State();
        if (after != before)
            Finding("a failed load changed the panel", before, after);
        return 0;
    }
    // Loaded: a save and a load of that must give the same patch (names as saving gives them).
    const QByteArray saved = panel->SaveToText();
    const QStringList savedState = State();
    try {
        panel->LoadFromText(saved);
    } catch (const std::exception &e) {
        Finding(e.what(), savedState, {});
    }
    const QStringList reloaded = State();
    if (reloaded != savedState)
        Finding("save -> load differs", savedState, reloaded);
    return 0;
}
