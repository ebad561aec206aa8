// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing components into the object tree / text form and reading them back.
//
// Writing: a component's node holds its stored properties (class chain order, defined properties
// last), then one child node per component it owns, in ownership order. Components that their
// owner's constructor makes and that are not written (a knob's clickers) are marked with
// SetStreamed(false) and skipped.
//
// Reading: a child object is created by its class name from the registry, owned by the object it
// is nested in and placed on it (widget parent) when both are widgets. Reading into an existing
// component replaces the properties the stream names; a child object whose name matches a
// component the target already owns updates that component instead of creating a second one
// (TComponent::ExistingChild decides; a class can let an unnamed child find a part it made).
//
// One object block names each property once and each child once: a second entry of either is an
// EReadError at its line and column (a child that updates a component the target already had, such
// as a control of a module's face, is one entry like any other).
//
// References: written as names and resolved when the whole stream has been read. A name is looked
// up among the components of the referring object itself, then of its owner, then up the owner
// chain (each FindComponent ignores case). A dotted name A.B.C finds A that way, then B owned by A,
// then C owned by B. The writer writes the plain name when that finds the target from the
// referring object, else the shortest qualified name that does. A reference to an unnamed
// component cannot be written and is left out. A name that does not resolve is an EReadError with
// the line and column of the property.

#include "ClassRegistry.h"
#include "ObjectText.h"

#include <QWidget>

#include <unordered_map>

struct TReadOptions {
    // Gives the new root this name instead of the one in the stream (before it joins its owner).
    std::optional<QString> RootName;
    // Child objects (by their node in the tree) that update the given component instead of one
    // found by name or created: parts made ready before reading, named or not (a patch's modules
    // with the faces their library gave them).
    std::unordered_map<const TObjectNode *, TComponent *> Prepared;
};

// The tree of a component and what it owns.
TObjectNode WriteComponent(const TComponent &root);
QByteArray ComponentToText(const TComponent &root);

// Creates the root object (class from the registry) owned by owner and placed on parent, reads
// everything, resolves references, runs Loaded. On an error nothing is left over: the new root is
// destroyed and the error propagates.
TComponent *ReadComponent(const TObjectNode &tree, TComponent *owner, QWidget *parent,
                          const TReadOptions &options = {});
TComponent *TextToComponent(const QByteArray &text, TComponent *owner, QWidget *parent,
                            const TReadOptions &options = {});

// Reads the tree into an existing component (its class must be the tree's class or derive from
// it). An error propagates; what was read before it stays.
void ReadComponentInto(const TObjectNode &tree, TComponent &target, const TReadOptions &options = {});
void TextToComponentInto(const QByteArray &text, TComponent &target);

// Resolves a reference name as the reader does, from the referring component; nullptr if none.
TComponent *ResolveReference(const TComponent &from, const QString &name);
// The name the writer would write for a reference from `from` to `target` ("" if none works).
QString ReferenceName(const TComponent &from, const TComponent &target);
