// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The playground's undo steps. A step names modules and jacks ("Filter0", "Filter0.In"), never
// points at them: a module deleted and made again by undo is another object, and the steps before
// and after it must still find it.
//
// Most steps are found by comparison: the window keeps a light picture of the patch (module
// names, places, titles, knob values, wires) and, when a gesture ends, turns what changed since
// into a step. Deleting is the window's own doing; it records the modules whole before they go.

#include "ObjectText.h"

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QUndoCommand>

#include <memory>
#include <vector>

class QUndoStack;
class TConnector;
class TCustomModule;
class TWirePanel;

struct TPatchState {
    QStringList Modules; // names, in the panel's order
    QHash<QString, QPoint> Places;
    QHash<QString, QString> Titles;
    QHash<QString, int> Values; // "Module.Knob" -> value
    QStringList Wires;          // "Module.Jack Module.Jack", the two ends in name order
};

TPatchState CapturePatch(const TWirePanel &panel);

// "Module.Jack" of a jack on a module; "" for one that is not on a named module.
QString JackPath(const TConnector &jack);
// A wire as a state names it.
QString WireKey(const QString &a, const QString &b);
TCustomModule *ModuleNamed(const TWirePanel &panel, const QString &name);
TConnector *JackAt(const TWirePanel &panel, const QString &path);
// The text label beside a part (a jack, a knob) of a module, as the user reads it there; the
// part's name when it has none.
QString PartLabel(const TCustomModule &module, const QString &name);
// "Lead out": the module's title and the label beside the jack (or knob), as step names show it.
QString JackTitle(const TWirePanel &panel, const QString &path);

struct TModuleRecord {
    QString Name;
    TObjectNode Tree; // the module with everything it owns, as a patch would hold it
};
TModuleRecord RecordModule(TCustomModule &module);

class TPatchStep : public QUndoCommand {
public:
    TPatchStep(TWirePanel *panel, const QString &text);

    // What the step does when redone; undo does the reverse.
    std::vector<TModuleRecord> Removed, Added;
    QStringList WiresRemoved, WiresAdded;
    QHash<QString, QPoint> PlacesBefore, PlacesAfter;
    QHash<QString, QString> TitlesBefore, TitlesAfter;
    QHash<QString, int> ValuesBefore, ValuesAfter;
    // The change has been made already (by the user's gesture): the push does nothing.
    bool Done = false;
    // Nonzero for a knob stepped by keys: the steps of one run of key presses on one knob merge.
    int KeyRun = 0;

    void undo() override;
    void redo() override;
    int id() const override { return KeyRun ? 1 : -1; }
    bool mergeWith(const QUndoCommand *other) override;
    // Saving a patch renames its modules: the step follows the new names, before maps the names
    // of the modules there before the step, after those of the modules there after it.
    void RenameModules(const QHash<QString, QString> &before, const QHash<QString, QString> &after);
    bool IsEmpty() const;

private:
    void Apply(bool forward);
    QPointer<TWirePanel> FPanel;
};

// Saving renamed the panel's modules (renamed: each module's name before the save -> its name
// now): every step on the stack follows, at its own point of the history. A module that only the
// steps know (deleted, or added by a step undone) keeps its name unless a module beside it at
// that point took it, else it takes the first free name of its class's series.
void FollowRenaming(const QUndoStack &stack, const QHash<QString, QString> &renamed);

// What changed from before to after, as a step that is done already; nullptr when nothing did or
// when modules went (the window records deletions itself). Modules that came are recorded from
// the panel as they stand.
std::unique_ptr<TPatchStep> StepBetween(TWirePanel *panel, const TPatchState &before,
                                        const TPatchState &after);
