// SPDX-License-Identifier: GPL-3.0-or-later
#include "PatchStream.h"

#include "InstallLayout.h"

#include "ComponentStream.h"
#include "Connector.h"
#include "Module.h"
#include "WireOverlay.h"
#include "WirePanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QSaveFile>
#include <QScopeGuard>

const char *const SCorruptPatch = "The patch is corrupted, incompatible or not a patch.\r";
const char *const SCannotConnectAll =
    "The patch is corrupted or incompatible:\rcan't make all the connections.";

namespace {

TPatchMessageHook PatchMessageHook;
QString LibraryFileName;
QByteArray LibraryText;

void ShowPatchMessage(QWidget *panel, const QString &text) {
    if (PatchMessageHook) {
        PatchMessageHook(panel, text);
        return;
    }
    QMessageBox::warning(panel ? panel->window() : nullptr, QCoreApplication::applicationName(), text);
}

bool IsNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == '@';
}

// The longest run of name characters from pos; pos ends after it.
QString NameAt(const QString &line, qsizetype &pos) {
    const qsizetype start = pos;
    while (pos < line.size() && IsNameChar(line[pos]))
        ++pos;
    return line.mid(start, pos - start);
}

// The connector name2 of the module name1 owns, or nullptr when either is not there. A component
// of that name that is not a module, or a control that is not a connector, is an error.
TConnector *FindConnector(const TWirePanel &panel, const QString &moduleName, const QString &connectorName) {
    TComponent *mc = panel.FindComponent(moduleName);
    if (!mc)
        return nullptr;
    auto *module = dynamic_cast<TCustomModule *>(mc);
    if (!module)
        throw std::runtime_error("not a module");
    // What the writer names: the connector's owner and the connector's own name. A control placed
    // on the module under that name serves as well.
    TComponent *cc = connectorName.isEmpty() ? nullptr : module->FindComponent(connectorName);
    if (!cc) {
        for (QObject *o : module->children()) {
            TComponent *c = AsComponent(o);
            if (c && !c->Name().isEmpty() && c->Name().compare(connectorName, Qt::CaseInsensitive) == 0) {
                cc = c;
                break;
            }
        }
    }
    if (!cc)
        return nullptr;
    auto *connector = dynamic_cast<TConnector *>(cc);
    if (!connector)
        throw std::runtime_error("not a connector");
    return connector;
}

QByteArray ReadWholeFile(const QString &fileName, const QString &what) {
    try {
        return ReadRegularFile(fileName, what, MaxPatchFileBytes);
    } catch (const EFOpenError &e) {
        throw ECorruptPatch(QString::fromUtf8(e.what()));
    }
}

// Errors of the module library name it, keeping their line and column.
[[noreturn]] void RethrowFromLibrary(const QString &fileName) {
    try {
        throw;
    } catch (const EStreamError &e) {
        throw EReadError(QStringLiteral("Module library \"%1\": %2").arg(fileName, e.Message()), e.Line(),
                         e.Column());
    } catch (const ECorruptPatch &) {
        throw;
    } catch (const std::exception &e) {
        throw EReadError(
            QStringLiteral("Module library \"%1\": %2").arg(fileName, QString::fromUtf8(e.what())));
    }
}

bool IsModuleClass(const TComponentClass *cls) {
    return cls && !cls->Abstract() && cls->InheritsFrom(TCustomModule::StaticClass());
}

} // namespace

TPatchMessageHook SetPatchMessageHook(TPatchMessageHook hook) {
    return std::exchange(PatchMessageHook, std::move(hook));
}

QString ModuleLibraryFile() {
    if (!LibraryFileName.isEmpty())
        return LibraryFileName;
    // Beside the program (a build folder), else in the installed data folder.
    return ProgramDataFile(QCoreApplication::applicationDirPath(), QStringLiteral("Modules.Res"));
}

void SetModuleLibraryFile(const QString &fileName) {
    LibraryFileName = fileName;
}

void SetModuleLibraryText(const QByteArray &text) {
    LibraryText = text;
}

// ---------------------------------------------------------------------------------------------
// Connections

TValue TWirePanel::WriteConnections() const {
    std::vector<TValue> items;
    const auto ownerName = [](const TConnector *c) { return c->Owner() ? c->Owner()->Name() : QString(); };
    for (int i = 0; i < WireCount(); ++i) {
        const TConnector *src = WireSrc(i), *dst = WireDst(i);
        items.push_back(TValue::String(
            QStringLiteral("%1.%2 %3.%4").arg(ownerName(src), src->Name(), ownerName(dst), dst->Name())));
    }
    return TValue::List(std::move(items));
}

void TWirePanel::ReadConnections(const TValue &list) {
    if (list.Kind != TValue::vkList)
        throw EPropertyError(
            QStringLiteral("A list of connections is expected, not %1").arg(list.KindName()));
    QStringList lines;
    for (const TValue &item : list.Items)
        lines << TPropertyTable::ToString(item);
    FPendingConnections = lines;
}

void TWirePanel::ConnectFromText(const QString &line) {
    if (line.isEmpty())
        throw ECorruptPatch(QString::fromLatin1(SCorruptPatch));
    qsizetype pos = 0;
    const QString name1 = NameAt(line, pos);
    if (pos >= line.size() || line[pos] != u'.')
        return;
    ++pos;
    const QString name2 = NameAt(line, pos);
    if (pos >= line.size() || line[pos] != u' ')
        return;
    ++pos;
    const QString name3 = NameAt(line, pos);
    if (pos >= line.size() || line[pos] != u'.')
        return;
    ++pos;
    const QString name4 = NameAt(line, pos);
    try {
        TConnector *c1 = FindConnector(*this, name1, name2);
        TConnector *c2 = c1 ? FindConnector(*this, name3, name4) : nullptr;
        if (c1 && c2)
            ConnectPair(c1, c2);
    } catch (...) {
        throw ECorruptPatch(QString::fromLatin1(SCannotConnectAll));
    }
}

void TWirePanel::MakePendingConnections() {
    if (FPendingConnections.isEmpty())
        return;
    const QStringList lines = std::exchange(FPendingConnections, {});
    TWireUpdateLock lock(FOverlay); // one refresh for all of them
    bool shown = false;
    for (const QString &line : lines) {
        try {
            ConnectFromText(line);
        } catch (const ECorruptPatch &e) {
            if (!shown) {
                shown = true;
                ShowPatchMessage(this, e.Text());
            }
        }
    }
}

void TWirePanel::Loaded() {
    // A panel read aside by LoadFromFile keeps its lines: the panel that loads connects them once
    // the modules have arrived there.
    if (!FKeepPendingConnections)
        MakePendingConnections();
    TComponent::Loaded();
    FitToModules();
}

// ---------------------------------------------------------------------------------------------
// Saving

void TWirePanel::RenameModules() {
    FModules.clear();
    FModuleSet.clear();
    TCustomModule::TRenamingAll renaming(this);
    for (TComponent *c : ComponentList()) {
        auto *m = dynamic_cast<TCustomModule *>(c);
        if (!m)
            continue;
        FModules.push_back(m);
        FModuleSet.insert(m);
        const QString unique = m->UniqueName();
        if (!unique.isEmpty()) {
            const QString old = m->Name();
            m->SetName(unique);
            renaming.Renamed(old, m->Name());
        }
        // A wire is written by the names of its connectors: an unnamed one would be lost.
        for (TComponent *part : m->ComponentList())
            if (auto *connector = dynamic_cast<TConnector *>(part); connector && connector->Name().isEmpty())
                connector->SetName(
                    TCustomModule::FreeNameIn(m, connector->ClassName(), m->ComponentCount() + 1));
    }
}

void TWirePanel::Save() {
    SaveToFile(FFileName);
}

QByteArray TWirePanel::SaveToText() {
    RenameModules();
    return ComponentToText(*this);
}

void TWirePanel::SaveToFile(const QString &name) {
    const QByteArray text = SaveToText();
    // A new file replaces the old one only when it has been written completely.
    QSaveFile file(name);
    // Unbuffered: a write that stops short (a full disk) is seen here, not lost in a flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EInOutError(QStringLiteral("Cannot create the patch \"%1\": %2").arg(name, file.errorString()));
    if (file.write(text) != text.size() || !file.commit())
        throw EInOutError(QStringLiteral("Cannot write the patch \"%1\": %2").arg(name, file.errorString()));
    FFileName = name;
}

// ---------------------------------------------------------------------------------------------
// Loading

void TWirePanel::LoadFromFile(const QString &name) {
    LoadFromText(ReadWholeFile(name, QStringLiteral("patch")));
    FFileName = name;
}

void TWirePanel::LoadFromText(const QByteArray &text) {
    if (text.trimmed().isEmpty())
        throw ECorruptPatch(QString::fromLatin1(SCorruptPatch));
    TObjectNode tree = ObjectTextToTree(text);
    LoadFromTree(tree);
}

void TWirePanel::LoadFromTree(TObjectNode &tree) {
    const TComponentClass *cls = GetClass(tree.ClassName);
    if (!cls)
        throw EReadError(QString::fromUtf8(EClassNotFound(tree.ClassName).what()), tree.Line, tree.Column);
    if (cls->Abstract() || !cls->InheritsFrom(TWirePanel::StaticClass()))
        throw ECorruptPatch(QString::fromLatin1(SCorruptPatch));

    // One fitting at the end, and the panel hidden meanwhile (see TBulkChange), before the modules
    // read aside join its window.
    TBulkChange bulk(this);
    // Everything is built aside, on a panel of the patch's class that nobody sees. It sits hidden
    // in this panel's window: a module that moves over then stays in the same window, which Qt
    // does without walking the focus chain of every widget left on the panel.
    TComponent *made = cls->Create();
    QPointer<QObject> guard(made->Self());
    const auto freeAside = qScopeGuard([&] {
        // Qt posts a polish request to every new widget, and destroying a widget that still holds
        // one searches the whole posted-event queue for it. The thousands of widgets a large patch
        // makes, destroyed before the event loop's next turn (the aside panel after a refused load,
        // a close right after loading), would cost the square of their number; delivered here in
        // one pass, they cost what the next turn would have.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
        if (guard)
            made->Free();
    });
    auto *aside = dynamic_cast<TWirePanel *>(made);
    aside->FKeepPendingConnections = true;
    ++aside->FBulk; // never fitted: nobody sees it
    aside->hide();
    aside->setParent(this);

    // Each module, named or not, gets its face from the module library first; the values the patch
    // stored for it and its controls are read over that face afterwards (no second control).
    const QString libraryName = ModuleLibraryFile();
    QByteArray library;
    bool libraryRead = false;
    TReadOptions options;
    for (TObjectNode &node : tree.Children) {
        const TComponentClass *mc = GetClass(node.ClassName);
        if (!IsModuleClass(mc))
            continue; // the reader creates it as it stands, or reports it
        if (!libraryRead) {
            library = !LibraryText.isEmpty()
                          ? LibraryText
                          : ReadRegularFile(libraryName, QStringLiteral("module library"), MaxPatchFileBytes);
            libraryRead = true;
        }
        auto *m = dynamic_cast<TCustomModule *>(mc->Create());
        try {
            m->SetName(node.Name);
            aside->InsertComponent(m);
        } catch (const EComponentError &e) {
            m->Free();
            throw EReadError(QString::fromUtf8(e.what()), node.Line, node.Column);
        }
        m->setParent(aside);
        try {
            m->LoadClassChain(library, *mc);
        } catch (...) {
            RethrowFromLibrary(libraryName);
        }
        // Unnamed controls cannot be matched with the face's: the face has them already.
        if (m->ComponentCount() > 0)
            std::erase_if(node.Children, [](const TObjectNode &child) { return child.Name.isEmpty(); });
        options.Prepared.emplace(&node, m);
    }
    ReadComponentInto(tree, *aside, options);

    // Everything has loaded: nothing below can fail for a reason of the file.
    for (int i = 0; i < aside->ModuleCount(); ++i) {
        const QString n = aside->GetModule(i)->Name();
        TComponent *taken = n.isEmpty() ? nullptr : FindComponent(n);
        if (taken && !dynamic_cast<TCustomModule *>(taken))
            throw ECorruptPatch(QString::fromLatin1(SCorruptPatch));
    }
    TWireUpdateLock lock(FOverlay);
    DeleteAllModules();
    // Moved over in order; taken from the back of the aside panel's lists, which is cheaper, and
    // put back in the order they had.
    std::vector<TCustomModule *> moving;
    moving.reserve(static_cast<std::size_t>(aside->ModuleCount()));
    for (int i = 0; i < aside->ModuleCount(); ++i)
        moving.push_back(aside->GetModule(i));
    for (auto it = moving.rbegin(); it != moving.rend(); ++it)
        aside->RemoveComponent(*it);
    for (TCustomModule *m : moving) {
        const QRect bounds = m->geometry();
        const bool hidden = m->testAttribute(Qt::WA_WState_ExplicitShowHide) && m->isHidden();
        InsertComponent(m);
        m->setParent(this);
        m->setGeometry(bounds);
        m->SetHomeLeft(bounds.left());
        m->SetHomeTop(bounds.top());
        if (!hidden)
            m->show();
    }
    // The grid the patch placed its modules on comes with them: saved again, they load to the
    // same places (snapped to another grid, they would not).
    SetSnapX(aside->SnapX());
    SetSnapY(aside->SnapY());
    SetSnapActive(aside->SnapActive());
    FPendingConnections = std::exchange(aside->FPendingConnections, {});
    MakePendingConnections();
}
