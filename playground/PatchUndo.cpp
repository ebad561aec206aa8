// SPDX-License-Identifier: GPL-3.0-or-later
#include "PatchUndo.h"

#include "ComponentStream.h"
#include "Connector.h"
#include "Knob.h"
#include "Labels.h"
#include "Module.h"
#include "WireOverlay.h"
#include "WirePanel.h"

#include <QCoreApplication>
#include <QSet>
#include <QUndoStack>

#include <algorithm>

namespace {
// Turns the difference between two pictures of a patch into an undo step, and plays such steps on
// the panel by name. CapturePatch takes a picture, StepBetween compares two and fills a
// TPatchStep, and Apply carries out one side of it. Paths and wire keys are resolved to objects
// only when needed, so a step still works after its modules were freed and made again. When a save
// changes names, FollowRenaming walks the stack and rewrites the steps to match.
QString Tr(const char *text) {
    return QCoreApplication::translate("TPatchStep", text);
}

// Module part of "Module.Jack" / "Module.Knob".
QString ModulePart(const QString &path) {
    return path.section(QLatin1Char('.'), 0, 0);
}

// Looks up only the part before the first dot and puts the rest back unchanged. With Filter0 ->
// Lead, "Filter0.In" gives "Lead.In" and a bare "Filter0" gives "Lead". A module not in names
// keeps its path.
QString Renamed(const QString &path, const QHash<QString, QString> &names) {
    const QString module = ModulePart(path);
    const auto it = names.constFind(module);
    if (it == names.constEnd())
        return path;
    const QString rest = path.section(QLatin1Char('.'), 1);
    return rest.isEmpty() ? *it : *it + QLatin1Char('.') + rest;
}

// Fills a fresh hash instead of changing keys in place, so that two modules swapping names do not
// overwrite each other halfway. The new names must differ, or one entry replaces another.
template <class V>
QHash<QString, V> RenamedKeys(const QHash<QString, V> &hash, const QHash<QString, QString> &names) {
    QHash<QString, V> out;
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
        out.insert(Renamed(it.key(), names), it.value());
    return out;
}

// Goes through WireKey again because new names can turn the order of the ends: "A.Out B.In" with A
// -> C becomes "B.In C.Out".
QStringList RenamedWires(const QStringList &wires, const QHash<QString, QString> &names) {
    QStringList out;
    for (const QString &w : wires)
        out << WireKey(Renamed(w.section(QLatin1Char(' '), 0, 0), names),
                       Renamed(w.section(QLatin1Char(' '), 1, 1), names));
    return out;
}

// Falls back to the name when the module is not on the panel.
QString ModuleTitle(const TWirePanel &panel, const QString &name) {
    const TCustomModule *m = ModuleNamed(panel, name);
    return m ? m->Title() : name;
}

// "Move Filter" for one module, "Move 3 Modules" for more.
QString Counted(const char *one, const char *many, const TWirePanel &panel, const QStringList &modules) {
    if (modules.size() == 1)
        return Tr(one).arg(ModuleTitle(panel, modules.first()));
    return Tr(many).arg(modules.size());
}

// The ends come in key order, so the text need not start at the jack where the user began.
QString WireTitle(const TWirePanel &panel, const QString &wire) {
    return Tr("%1 - %2").arg(JackTitle(panel, wire.section(QLatin1Char(' '), 0, 0)),
                             JackTitle(panel, wire.section(QLatin1Char(' '), 1, 1)));
}
} // namespace

// Both names must be there: a path with one half empty could not be split and looked up again by
// JackAt.
QString JackPath(const TConnector &jack) {
    const TComponent *owner = jack.Owner();
    if (!owner || owner->Name().isEmpty() || jack.Name().isEmpty())
        return QString();
    return owner->Name() + QLatin1Char('.') + jack.Name();
}

// Sorting the ends gives a wire one key whichever end it is read from: "B.In" and "A.Out" give
// "A.Out B.In". StepBetween compares wires by this string alone. The space is where the key is
// split again, so names must not contain one.
QString WireKey(const QString &a, const QString &b) {
    return a < b ? a + QLatin1Char(' ') + b : b + QLatin1Char(' ') + a;
}

// Null also when the name belongs to a component of the panel that is not a module.
TCustomModule *ModuleNamed(const TWirePanel &panel, const QString &name) {
    return dynamic_cast<TCustomModule *>(panel.FindComponent(name));
}

// Looks in two stages, the module on the panel and then the jack within that module, as jack names
// repeat between modules. Null when the part is not a connector.
TConnector *JackAt(const TWirePanel &panel, const QString &path) {
    const TCustomModule *m = ModuleNamed(panel, ModulePart(path));
    return m ? dynamic_cast<TConnector *>(m->FindComponent(path.section(QLatin1Char('.'), 1))) : nullptr;
}

QString PartLabel(const TCustomModule &module, const QString &name) {
    // The text label nearest to the part, if it stands close beside it: the module's title is an
    // edit label, not one of these.
    constexpr int kBeside = 12; // pixels between the two at most
    const auto *part = dynamic_cast<const QWidget *>(module.FindComponent(name));
    if (!part)
        return name;
    // Part and labels are measured in the module's coordinates, so they compare even when they sit
    // in different child widgets. mapTo needs the module to be an ancestor of the part.
    const QRect at(part->mapTo(&module, QPoint()), part->size());
    QString best = name;
    // Starting one above the limit lets the one test below check both limit and nearness: a gap of
    // 12 passes, 13 does not. Of equally near labels the first stays.
    int bestGap = kBeside + 1;
    for (const TComponent *c : module.ComponentList()) {
        const auto *label = dynamic_cast<const TTextLabel *>(c);
        // A blank label is passed over, or the part would end up with an empty title.
        if (!label || dynamic_cast<const TEditLabel *>(c) || label->Caption().trimmed().isEmpty())
            continue;
        const QRect r(label->mapTo(&module, QPoint()), label->size());
        // QRect::right() is the last pixel inside, hence the -1: a part ending at 19 and a label
        // starting at 20 are 20 - 19 - 1 = 0 apart. Where the two overlap along an axis both
        // differences are negative, and the 0 wins.
        const int dx = std::max({0, r.left() - at.right() - 1, at.left() - r.right() - 1});
        const int dy = std::max({0, r.top() - at.bottom() - 1, at.top() - r.bottom() - 1});
        // The larger of the two distances counts: a label 3 pixels to the right and 10 below is 10
        // away.
        if (const int gap = std::max(dx, dy); gap < bestGap) {
            bestGap = gap;
            best = label->Caption().trimmed();
        }
    }
    return best;
}

// Serves knobs as well as jacks, since PartLabel accepts any widget of the module. Without the
// module it is built from the bare names, as "Filter0 In".
QString JackTitle(const TWirePanel &panel, const QString &path) {
    const QString module = ModulePart(path), part = path.section(QLatin1Char('.'), 1);
    const TCustomModule *m = ModuleNamed(panel, module);
    return ModuleTitle(panel, module) + QLatin1Char(' ') + (m ? PartLabel(*m, part) : part);
}

// Places and titles are keyed by module name and values by "Module.Knob", so two pictures can be
// compared without touching the objects. Only children that are TKnob give a value.
TPatchState CapturePatch(const TWirePanel &panel) {
    TPatchState s;
    for (int i = 0; i < panel.ModuleCount(); ++i) {
        const TCustomModule *m = panel.GetModule(i);
        const QString name = m->Name();
        s.Modules << name;
        s.Places.insert(name, m->pos());
        s.Titles.insert(name, m->Title());
        for (const TComponent *c : m->ComponentList())
            if (auto *knob = dynamic_cast<const TKnob *>(c))
                s.Values.insert(name + QLatin1Char('.') + knob->Name(), knob->Value());
    }
    for (int i = 0; i < panel.WireCount(); ++i)
        s.Wires << WireKey(JackPath(*panel.WireSrc(i)), JackPath(*panel.WireDst(i)));
    return s;
}

TModuleRecord RecordModule(TCustomModule &module) {
    // As a copy is made: every child of the module is its own, so that it is written with it.
    TCustomModule::AdoptChildren(&module, &module);
    // The name is kept beside the tree because Apply asks for it when it makes the module again.
    return {module.Name(), WriteComponent(module)};
}

// ---------------------------------------------------------------------------------------------

TPatchStep::TPatchStep(TWirePanel *panel, const QString &text) : FPanel(panel) {
    setText(text);
}

// QUndoStack calls redo() from within push(). Without the Done test the gesture's change would be
// applied a second time on top of itself.
void TPatchStep::redo() {
    if (Done) {
        Done = false; // done by the user's gesture; the next redo repeats it
        return;
    }
    Apply(true);
}

void TPatchStep::undo() {
    Apply(false);
}

// Testing the After hashes is enough, as StepBetween fills Before and After in pairs with the same
// keys.
bool TPatchStep::IsEmpty() const {
    return Removed.empty() && Added.empty() && WiresRemoved.isEmpty() && WiresAdded.isEmpty() &&
           PlacesAfter.isEmpty() && TitlesAfter.isEmpty() && ValuesAfter.isEmpty();
}

// Redo and undo run the same sequence with the two sides swapped. Parts are looked up by name, and
// one that is not found is skipped without an error.
void TPatchStep::Apply(bool forward) {
    TWirePanel *panel = FPanel;
    // The QPointer turns null when the panel is destroyed, which a step on the stack may outlive.
    if (!panel)
        return;
    const auto &goes = forward ? Removed : Added;
    const auto &comes = forward ? Added : Removed;
    const QStringList &wiresOff = forward ? WiresRemoved : WiresAdded;
    const QStringList &wiresOn = forward ? WiresAdded : WiresRemoved;
    const auto &places = forward ? PlacesAfter : PlacesBefore;
    const auto &titles = forward ? TitlesAfter : TitlesBefore;
    const auto &values = forward ? ValuesAfter : ValuesBefore;

    TWireUpdateLock lock(panel->Overlay()); // one refresh at the end
    // All or nothing: the modules that come are made before anything else changes, and a step
    // that cannot make one of them (its name taken) takes back the others and changes nothing.
    std::vector<TComponent *> made;
    try {
        for (const TModuleRecord &r : comes) {
            TReadOptions options;
            options.RootName = r.Name;
            made.push_back(ReadComponent(r.Tree, panel, panel, options));
        }
    } catch (...) {
        for (TComponent *module : made)
            module->Free();
        throw;
    }
    // Wires come off before any module is freed, while both ends can still be found by path.
    for (const QString &w : wiresOff) {
        TConnector *a = JackAt(*panel, w.section(QLatin1Char(' '), 0, 0));
        TConnector *b = JackAt(*panel, w.section(QLatin1Char(' '), 1, 1));
        if (a && b)
            a->Disconnect(b);
    }
    for (const TModuleRecord &r : goes)
        if (TCustomModule *m = ModuleNamed(*panel, r.Name))
            m->Free();
    // Qt does not show a child added to a parent that is already visible. Waiting until here also
    // keeps modules of a failed step from appearing.
    for (TComponent *module : made)
        if (QWidget *w = module->Widget())
            w->show();
    for (auto it = places.constBegin(); it != places.constEnd(); ++it)
        if (TCustomModule *m = ModuleNamed(*panel, it.key()))
            m->move(it.value());
    for (auto it = titles.constBegin(); it != titles.constEnd(); ++it)
        if (TCustomModule *m = ModuleNamed(*panel, it.key()))
            m->SetTitle(it.value());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const TCustomModule *m = ModuleNamed(*panel, ModulePart(it.key()));
        if (auto *knob =
                m ? dynamic_cast<TKnob *>(m->FindComponent(it.key().section(QLatin1Char('.'), 1))) : nullptr)
            knob->SetValue(it.value());
    }
    // Wires go on last, because their jacks may belong to modules made above.
    for (const QString &w : wiresOn) {
        TConnector *a = JackAt(*panel, w.section(QLatin1Char(' '), 0, 0));
        TConnector *b = JackAt(*panel, w.section(QLatin1Char(' '), 1, 1));
        if (a && b)
            a->Connect(b);
    }
    panel->FitToModules();
    panel->UpdateWires(); // modules moved: the wires follow (held by the lock until here)
}

// Qt offers only steps with equal id(), but every key run has the id 1, so the run itself is
// compared too. ValuesBefore stays as it is: 10 -> 11 followed by 11 -> 12 becomes 10 -> 12, and
// one undo returns to 10.
bool TPatchStep::mergeWith(const QUndoCommand *other) {
    const auto *next = dynamic_cast<const TPatchStep *>(other);
    if (!next || next->KeyRun != KeyRun || ValuesAfter.size() != 1 || next->ValuesAfter.size() != 1 ||
        ValuesAfter.constBegin().key() != next->ValuesAfter.constBegin().key())
        return false;
    ValuesAfter = next->ValuesAfter;
    return true;
}

void TPatchStep::RenameModules(const QHash<QString, QString> &before, const QHash<QString, QString> &after) {
    for (auto [records, names] : {std::pair{&Removed, &before}, std::pair{&Added, &after}})
        for (TModuleRecord &r : *records) {
            // A name missing from the map is its own default and stays. The tree's root takes the
            // same name, so that record and tree agree.
            r.Name = names->value(r.Name, r.Name);
            r.Tree.Name = r.Name;
        }
    WiresRemoved = RenamedWires(WiresRemoved, before);
    WiresAdded = RenamedWires(WiresAdded, after);
    PlacesBefore = RenamedKeys(PlacesBefore, before);
    PlacesAfter = RenamedKeys(PlacesAfter, after);
    TitlesBefore = RenamedKeys(TitlesBefore, before);
    TitlesAfter = RenamedKeys(TitlesAfter, after);
    ValuesBefore = RenamedKeys(ValuesBefore, before);
    ValuesAfter = RenamedKeys(ValuesAfter, after);
}

namespace {
// The modules there at one point of the history: the name the steps there give each -> its name
// from the save on.
struct TNamesThen {
    QHash<QString, QString> Names;
    QSet<QString> Taken; // the new names, case-folded as component names compare

    // Keeps the old name if it is free. Otherwise it counts up from the class name without its
    // first letter: for TFilter with Filter0 and Filter1 taken, the result is Filter2.
    void Add(const QString &name, const QString &className) {
        QString now = name;
        for (int n = 0; Taken.contains(now.toCaseFolded()); ++n)
            now = className.mid(1) + QString::number(n);
        Names.insert(name, now);
        Taken.insert(now.toCaseFolded());
    }
    // Releases the new name as well, so that a module at another point of the history can take it.
    // Taken is updated first because the erase ends the iterator's use.
    void Remove(const QString &name) {
        if (const auto it = Names.constFind(name); it != Names.constEnd()) {
            Taken.remove(it->toCaseFolded());
            Names.erase(it);
        }
    }
};
} // namespace

// Only the steps' names are rewritten; the panel is not touched. The stack must stand at the state
// that was saved, since both walks start from its index. Commands that are not a TPatchStep are
// passed over.
void FollowRenaming(const QUndoStack &stack, const QHash<QString, QString> &renamed) {
    const auto step = [&stack](int i) {
        // QUndoStack hands its commands out as const, but the names are changed in place.
        return dynamic_cast<TPatchStep *>(const_cast<QUndoCommand *>(stack.command(i)));
    };
    // Modules whose name did not change must be in renamed too, or their names would count as free
    // here.
    TNamesThen now;
    for (auto it = renamed.constBegin(); it != renamed.constEnd(); ++it) {
        now.Names.insert(it.key(), it.value());
        now.Taken.insert(it.value().toCaseFolded());
    }
    // Back through the steps done: before each, what it added was not there yet, what it removed was.
    TNamesThen names = now;
    for (int i = stack.index() - 1; i >= 0; --i)
        if (TPatchStep *s = step(i)) {
            // Copied before names is moved back over the step, as RenameModules needs the maps of
            // both sides.
            const QHash<QString, QString> after = names.Names;
            for (const TModuleRecord &r : s->Added)
                names.Remove(r.Name);
            // Say Filter0 was deleted and the save then renamed Filter1 to Filter0. Filter0 is
            // taken at this point, so the deleted module becomes Filter1, and earlier steps see
            // the two names swapped.
            for (const TModuleRecord &r : s->Removed)
                names.Add(r.Name, r.Tree.ClassName);
            s->RenameModules(names.Names, after);
        }
    // On through the steps undone, which redo may make again.
    names = now;
    for (int i = stack.index(); i < stack.count(); ++i)
        if (TPatchStep *s = step(i)) {
            // The mirror of the walk above: the copy is now the side before the step, and names
            // moves on to the side after it.
            const QHash<QString, QString> before = names.Names;
            for (const TModuleRecord &r : s->Removed)
                names.Remove(r.Name);
            for (const TModuleRecord &r : s->Added)
                names.Add(r.Name, r.Tree.ClassName);
            s->RenameModules(before, names.Names);
        }
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TPatchStep> StepBetween(TWirePanel *panel, const TPatchState &before,
                                        const TPatchState &after) {
    // A module that is gone can no longer be read from the panel, so no step that could bring it
    // back can be made here.
    const QSet<QString> has(after.Modules.begin(), after.Modules.end());
    for (const QString &name : before.Modules)
        if (!has.contains(name))
            return nullptr;
    auto step = std::make_unique<TPatchStep>(panel, QString());
    step->Done = true;
    QStringList added, moved, movedSelected;
    for (const QString &name : after.Modules) {
        TCustomModule *m = ModuleNamed(*panel, name);
        // A new module is recorded whole, so its place and title are not compared as changes.
        if (!before.Places.contains(name)) {
            if (m) {
                step->Added.push_back(RecordModule(*m));
                added << name;
            }
            continue;
        }
        if (const QPoint was = before.Places.value(name); was != after.Places.value(name)) {
            step->PlacesBefore.insert(name, was);
            step->PlacesAfter.insert(name, after.Places.value(name));
            moved << name;
            if (m && m->Selected())
                movedSelected << name;
        }
        if (const QString was = before.Titles.value(name); was != after.Titles.value(name)) {
            step->TitlesBefore.insert(name, was);
            step->TitlesAfter.insert(name, after.Titles.value(name));
        }
    }
    for (auto it = after.Values.constBegin(); it != after.Values.constEnd(); ++it) {
        const auto was = before.Values.constFind(it.key());
        // A knob without an earlier value, such as one on a new module, is no change of value.
        if (was != before.Values.constEnd() && *was != it.value()) {
            step->ValuesBefore.insert(it.key(), *was);
            step->ValuesAfter.insert(it.key(), it.value());
        }
    }
    // The sets only answer whether a wire is there; the lists of the step keep the order of the
    // pictures.
    const QSet<QString> wiresBefore(before.Wires.begin(), before.Wires.end());
    const QSet<QString> wiresAfter(after.Wires.begin(), after.Wires.end());
    for (const QString &w : before.Wires)
        if (!wiresAfter.contains(w))
            step->WiresRemoved << w;
    for (const QString &w : after.Wires)
        if (!wiresBefore.contains(w))
            step->WiresAdded << w;
    if (step->IsEmpty())
        return nullptr;

    // Named after what the gesture did; a copy also moves the modules it pushes aside.
    QString text;
    if (!added.isEmpty()) {
        text = Counted("Copy %1", "Copy %1 Modules", *panel, added);
    } else if (!step->WiresAdded.isEmpty() || !step->WiresRemoved.isEmpty()) {
        // Wires both taken off and put on count as moved, by the larger number: two off and two on
        // read "Move 2 Wires".
        if (step->WiresRemoved.isEmpty() && step->WiresAdded.size() == 1)
            text = Tr("Connect %1").arg(WireTitle(*panel, step->WiresAdded.first()));
        else if (step->WiresAdded.isEmpty() && step->WiresRemoved.size() == 1)
            text = Tr("Disconnect %1").arg(WireTitle(*panel, step->WiresRemoved.first()));
        else if (step->WiresAdded.isEmpty())
            text = Tr("Disconnect %1 Wires").arg(step->WiresRemoved.size());
        else
            text = Tr("Move %1 Wires").arg(std::max(step->WiresAdded.size(), step->WiresRemoved.size()));
    } else if (!moved.isEmpty()) {
        // Modules that were only pushed aside are left out of the count: two selected ones that
        // push three others read "Move 2 Modules". If none of the moved is selected, all of them
        // count.
        text = Counted("Move %1", "Move %1 Modules", *panel, movedSelected.isEmpty() ? moved : movedSelected);
    } else if (!step->TitlesAfter.isEmpty()) {
        const QString name = step->TitlesAfter.constBegin().key();
        text = Tr("Rename %1 to %2").arg(step->TitlesBefore.value(name), step->TitlesAfter.value(name));
    } else {
        // There is a first entry here: the step is not empty, and the branches above have ruled
        // out every other kind of change.
        const QString knob = step->ValuesAfter.constBegin().key();
        text = step->ValuesAfter.size() == 1 ? Tr("Turn %1").arg(JackTitle(*panel, knob))
                                             : Tr("Turn %1 Knobs").arg(step->ValuesAfter.size());
    }
    step->setText(text);
    return step;
}
