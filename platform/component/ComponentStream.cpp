// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComponentStream.h"

#include <QPointer>

#include <unordered_set>

// ---------------------------------------------------------------------------------------------
// References

TComponent *ResolveReference(const TComponent &from, const QString &name) {
    // Splitting an empty name gives one empty part, which the next test turns into nullptr. The
    // first part is searched outward from the referring component; the remaining parts only go
    // down from what it found.
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.first().isEmpty())
        return nullptr;
    TComponent *found = nullptr;
    // The nearest scope that knows the first part wins, with no second try further out. For A.B,
    // if the nearest A owns no B, the result is nullptr even when an A higher up does own one.
    for (const TComponent *scope = &from; scope && !found; scope = scope->Owner())
        found = scope->FindComponent(parts.first());
    for (int i = 1; found && i < parts.size(); ++i)
        found = found->FindComponent(parts[i]);
    return found;
}

// Tries the target's own name first and puts one more owner's name in front on each round, keeping
// the first path that ResolveReference leads back to the very same object. Say the referrer sits
// in Module2, which has its own Display1, and the target is the Display1 of Module1: plain
// Display1 finds the wrong one, so Module1.Display1 is tried next and accepted. An unnamed
// component on the way up ends the search with an empty string, since no longer path could pass
// through it.
QString ReferenceName(const TComponent &from, const TComponent &target) {
    QString path;
    for (const TComponent *c = &target; c; c = c->Owner()) {
        if (c->Name().isEmpty())
            return {};
        path = path.isEmpty() ? c->Name() : c->Name() + QLatin1Char('.') + path;
        if (ResolveReference(from, path) == &target)
            return path;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {
// Recurses through the owned components. A value left out here is simply absent from the tree, and
// ReadInto touches only what the tree names, so an omitted property keeps whatever the component
// being read already has.
TObjectNode WriteNode(const TComponent &c) {
    TObjectNode node;
    node.Name = c.Name();
    node.ClassName = c.ClassName();
    for (const TPropertyInfo &p : c.ClassType().Properties()) {
        if (p.Storage == TStorage::Never || p.Storage == TStorage::Ignored)
            continue;
        TPropertyNode prop;
        prop.Name = p.Name;
        if (p.IsReference) {
            // A missing target getter and a null target are treated alike: the property is left
            // out, not written as nil.
            const TComponent *target = p.GetTarget ? p.GetTarget(c) : nullptr;
            if (!target)
                continue;
            const QString name = ReferenceName(c, *target);
            if (name.isEmpty())
                continue; // an unnamed component cannot be named in the text
            prop.Value = TValue::Ident(name);
        } else {
            if (!p.Get)
                continue;
            prop.Value = p.Get(c);
            // Only Default storage is compared with DefaultValue, and TValue equality needs equal
            // kinds, so a getter and its default must use the same kind: an Integer 0 does not
            // match a Real 0.0 and would be written.
            if (p.Storage == TStorage::Default && prop.Value == p.DefaultValue)
                continue;
        }
        node.Properties.push_back(std::move(prop));
    }
    // Skipping a child skips its whole subtree, because its own children are reached only through
    // this recursion.
    for (const TComponent *child : c.ComponentList())
        if (child->Streamed())
            node.Children.push_back(WriteNode(*child));
    return node;
}
} // namespace

TObjectNode WriteComponent(const TComponent &root) {
    // The cast is there for the csWriting flag alone; both the normal and the throwing path clear
    // it again.
    auto &r = const_cast<TComponent &>(root);
    r.SetComponentState(csWriting, true);
    try {
        TObjectNode node = WriteNode(root);
        r.SetComponentState(csWriting, false);
        return node;
    } catch (...) {
        r.SetComponentState(csWriting, false);
        throw;
    }
}

QByteArray ComponentToText(const TComponent &root) {
    return TreeToObjectText(WriteComponent(root));
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

// A reference that was read but not yet resolved, since its target may come later in the text.
// Object turns null when the component is destroyed, so it must be tested before the raw Component
// pointer is used. Line and Column are kept because errors are raised long after the property was
// parsed.
struct TFixup {
    QPointer<QObject> Object;
    TComponent *Component;
    const TPropertyInfo *Property;
    QString Name;
    int Line, Column;
};

// Holds the state of one read. ReadInto walks the tree and fills the lists, Finish resolves the
// references and ends the loading state, and Abandon clears the state flags after a failure. Use a
// fresh reader for each tree, since nothing empties the lists.
class TReader {
public:
    // Everything read, in reading order (guarded: a setter may free a component).
    std::vector<std::pair<QPointer<QObject>, TComponent *>> Loaded;
    std::vector<TFixup> Fixups;
    std::unordered_set<const TComponent *> Created; // made by this read (not to be updated by name)
    // The keys are node addresses, so a lookup succeeds only with the very tree the map was built
    // from, not with a copy of it.
    const std::unordered_map<const TObjectNode *, TComponent *> *Prepared = nullptr;

    static bool ClassFits(const TComponent &c, const QString &className) {
        // Climbs from the component's own class to its ancestors, so a derived component fits a
        // stream that names its base class, but not the other way round.
        for (const TComponentClass *k = &c.ClassType(); k; k = k->Parent())
            if (k->Name().compare(className, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    static const TComponentClass &ClassOf(const TObjectNode &node) {
        try {
            return FindClass(node.ClassName);
        } catch (const EClassNotFound &e) {
            throw EReadError(QString::fromStdString(e.what()), node.Line, node.Column);
        }
    }

    static void Place(TComponent &c, TComponent *owner, QWidget *parent, const TObjectNode &node) {
        if (owner) {
            try {
                owner->InsertComponent(&c);
            } catch (const EComponentError &e) {
                throw EReadError(QString::fromStdString(e.what()), node.Line, node.Column);
            }
        }
        QWidget *w = c.Widget();
        if (w && parent) {
            // Qt hides a widget when its parent changes, so this must be read before setParent.
            // isHidden alone is not enough: it is also true for a widget that was just not shown
            // yet.
            const bool hidden = w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden();
            w->setParent(parent);
            if (!hidden)
                w->show(); // shown with its parent, as a control placed there would be
        }
    }

    TComponent *CreateFor(const TObjectNode &node, const TComponentClass &cls) {
        TComponent *c;
        try {
            c = cls.Create();
        } catch (const EComponentError &e) {
            throw EReadError(QString::fromStdString(e.what()), node.Line, node.Column);
        }
        // Loading from the start: joining its owner is already part of being read.
        c->SetComponentState(csLoading, true);
        return c;
    }

    // Sets the properties first, then handles the children recursively. References are only
    // queued. csReading covers just the property loop, while csLoading stays on until Finish. When
    // something throws, the flags are left for the caller to deal with: ReadComponentInto calls
    // Abandon, ReadComponent frees the root.
    void ReadInto(const TObjectNode &node, TComponent &c) {
        c.SetComponentState(csLoading | csReading, true);
        Loaded.emplace_back(c.Self(), &c);
        const TComponentClass &cls = c.ClassType();
        // A name the class does not know fails at its first entry, so a second entry of a name is
        // a second entry of the property that name finds.
        std::unordered_set<const TPropertyInfo *> propertiesSeen;
        for (const TPropertyNode &prop : node.Properties) {
            const TPropertyInfo *info = cls.FindProperty(prop.Name);
            if (!info)
                throw EReadError(QStringLiteral("Error reading %1: property %2 does not exist in %3")
                                     .arg(Display(c, node), Short(prop.Name), cls.Name()),
                                 prop.Line, prop.Column);
            if (!propertiesSeen.insert(info).second)
                throw EReadError(QStringLiteral("Error reading %1: property %2 is given twice")
                                     .arg(Display(c, node), Short(prop.Name)),
                                 prop.Line, prop.Column);
            // The name has still been checked for existence and repetition; only the value is
            // dropped.
            if (info->Storage == TStorage::Ignored)
                continue;
            if (info->IsReference) {
                if (prop.Value.Kind != TValue::vkIdent)
                    throw EReadError(
                        QStringLiteral("Error reading %1.%2: a component name is expected, not %3")
                            .arg(Display(c, node), Short(prop.Name), prop.Value.KindName()),
                        prop.Line, prop.Column);
                Fixups.push_back({c.Self(), &c, info, prop.Value.Text, prop.Line, prop.Column});
                continue;
            }
            if (!info->Set)
                continue;
            try {
                info->Set(c, prop.Value);
            } catch (const std::exception &e) {
                throw EReadError(QStringLiteral("Error reading %1.%2: %3")
                                     .arg(Display(c, node), Short(prop.Name), QString::fromStdString(e.what())),
                                 prop.Line, prop.Column);
            }
        }
        c.SetComponentState(csReading, false);
        std::unordered_set<const TComponent *> childrenSeen; // updated or made by this block
        for (const TObjectNode &childNode : node.Children) {
            const TComponentClass &childClass = ClassOf(childNode);
            TComponent *child = nullptr;
            bool prepared = false;
            // A prepared entry takes precedence over the lookup by name, so the component may be
            // unnamed or named differently. An entry holding null skips the lookup and leads to a
            // new child.
            if (Prepared) {
                const auto it = Prepared->find(&childNode);
                prepared = it != Prepared->end();
                if (prepared)
                    child = it->second;
            }
            if (!prepared)
                child = childNode.Name.isEmpty() ? c.ExistingChild(QString(), childClass)
                                                 : c.ExistingChild(childNode.Name, childClass);
            if (child && Created.count(child)) // two objects of one name in the stream
                throw EReadError(
                    QStringLiteral("A component named %1 already exists").arg(Short(childNode.Name)),
                    childNode.Line, childNode.Column);
            if (child && childrenSeen.count(child)) // a second entry for the same part
                throw EReadError(QStringLiteral("Error reading %1: %2 is given twice")
                                     .arg(Display(c, node), childNode.Name.isEmpty()
                                                                ? QStringLiteral("an unnamed %1").arg(childClass.Name())
                                                                : Short(childNode.Name)),
                                 childNode.Line, childNode.Column);
            if (child) {
                childrenSeen.insert(child);
                if (!ClassFits(*child, childClass.Name()))
                    throw EReadError(QStringLiteral("%1 is a %2, not a %3")
                                         .arg(Short(child->Name()), child->ClassName(), childClass.Name()),
                                     childNode.Line, childNode.Column);
            } else {
                child = CreateFor(childNode, childClass);
                Created.insert(child);
                childrenSeen.insert(child);
                QPointer<QObject> guard(child->Self());
                try {
                    // The child is named before it is placed, so it joins its owner under its
                    // final name.
                    child->SetName(childNode.Name);
                    Place(*child, &c, c.Widget(), childNode);
                } catch (const EComponentError &e) {
                    child->Free();
                    throw EReadError(QString::fromStdString(e.what()), childNode.Line, childNode.Column);
                } catch (...) {
                    if (guard)
                        child->Free();
                    throw;
                }
            }
            // Reading starts only once a new child has its name, owner and parent, so its setters
            // run with these in place.
            ReadInto(childNode, *child);
        }
    }

    // Call once, after the whole tree has been read. All references are set before the first
    // Loaded call, so a Loaded method finds them in place. Setters and Loaded methods may destroy
    // components, hence the guard test in each round.
    void Finish() {
        for (const TFixup &f : Fixups) {
            if (!f.Object)
                continue;
            TComponent *target = nullptr;
            if (f.Name.compare(QLatin1String("nil"), Qt::CaseInsensitive) != 0) {
                target = ResolveReference(*f.Component, f.Name);
                if (!target)
                    throw EReadError(QStringLiteral("Error reading %1.%2: unresolved reference to %3")
                                         .arg(NameOf(*f.Component), f.Property->Name, Short(f.Name)),
                                     f.Line, f.Column);
            }
            try {
                f.Property->SetTarget(*f.Component, target);
            } catch (const std::exception &e) {
                throw EReadError(
                    QStringLiteral("Error reading %1.%2: %3")
                        .arg(NameOf(*f.Component), f.Property->Name, QString::fromStdString(e.what())),
                    f.Line, f.Column);
            }
            if (target)
                f.Component->FreeNotification(target);
        }
        // Entries are in reading order, so an owner's Loaded runs before that of its children.
        for (auto &[object, c] : Loaded) {
            if (!object)
                continue;
            c->SetComponentState(csReading, false);
            // csLoading is cleared only after Loaded returns, so the component still counts as
            // loading during the call.
            if (c->Loading()) {
                c->Loaded();
                if (object)
                    c->SetComponentState(csLoading, false);
            }
        }
    }

    // Makes no Loaded calls; it only keeps surviving components from staying marked as loading.
    void Abandon() {
        for (auto &[object, c] : Loaded)
            if (object)
                c->SetComponentState(csLoading | csReading, false);
    }

    static QString Short(const QString &name) { return ShortForMessage(name); }
    static QString NameOf(const TComponent &c) { return Short(c.Name().isEmpty() ? c.ClassName() : c.Name()); }
    static QString Display(const TComponent &c, const TObjectNode &node) {
        return Short(!c.Name().isEmpty() ? c.Name() : !node.Name.isEmpty() ? node.Name : node.ClassName);
    }
};

} // namespace

TComponent *ReadComponent(const TObjectNode &tree, TComponent *owner, QWidget *parent,
                          const TReadOptions &options) {
    TReader reader;
    const TComponentClass &cls = TReader::ClassOf(tree);
    TComponent *root = reader.CreateFor(tree, cls);
    // Counts the root as made by this read, so a nested object that is matched to it is refused
    // instead of updating it.
    reader.Created.insert(root);
    QPointer<QObject> guard(root->Self());
    try {
        try {
            root->SetName(options.RootName ? *options.RootName : tree.Name);
        } catch (const EComponentError &e) {
            throw EReadError(QString::fromStdString(e.what()), tree.Line, tree.Column);
        }
        TReader::Place(*root, owner, parent, tree);
        reader.ReadInto(tree, *root);
        reader.Finish();
    } catch (...) {
        // The root may already have been destroyed during the read; the guard prevents freeing it
        // twice.
        if (guard)
            root->Free();
        throw;
    }
    return root;
}

TComponent *TextToComponent(const QByteArray &text, TComponent *owner, QWidget *parent,
                            const TReadOptions &options) {
    return ReadComponent(ObjectTextToTree(text), owner, parent, options);
}

// The target keeps its own name; tree.Name serves at most for messages. The root's class is
// compared by name along the target's ancestors, without a registry lookup, whereas child classes
// do go through ClassOf.
void ReadComponentInto(const TObjectNode &tree, TComponent &target, const TReadOptions &options) {
    if (!TReader::ClassFits(target, tree.ClassName))
        throw EReadError(QStringLiteral("Cannot read a %1 into %2, which is a %3")
                             .arg(TReader::Short(tree.ClassName), TReader::NameOf(target), target.ClassName()),
                         tree.Line, tree.Column);
    TReader reader;
    reader.Prepared = &options.Prepared;
    try {
        reader.ReadInto(tree, target);
        reader.Finish();
    } catch (...) {
        reader.Abandon();
        throw;
    }
}

void TextToComponentInto(const QByteArray &text, TComponent &target) {
    ReadComponentInto(ObjectTextToTree(text), target);
}
