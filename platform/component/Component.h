// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Components: objects with an owner, a name and published properties, apart from Qt's widget tree.
//
// The owner decides lifetime, the name scope and the order in which components are written; the Qt
// widget parent decides placement and painting. They are often the same object but need not be.
//
// How a class becomes a component
//   class TKnob : public QWidget, public TComponent {      // the Qt base first, TComponent second
//       Q_OBJECT
//       KORVANE_COMPONENT(TKnob)                           // ClassType() and StaticClass()
//   public:
//       explicit TKnob(QWidget *parent = nullptr) : QWidget(parent), TComponent(this) { ... }
//   };
//   and in the .cpp file, the class with its published properties, in the order they are written,
//   after those of the parent class (see ClassRegistry.h):
//   KORVANE_DEFINE_CLASS(TKnob, TCustomControlClass(), [](TPropertyTable &t) {
//       t.Int("MinValue", &TKnob::MinValue, &TKnob::SetMinValue);          // always written
//       t.Color("Color", &TKnob::ColorValue, &TKnob::SetColorValue, clWindow); // written when != default
//       t.Reference("Display", &TKnob::Display, &TKnob::SetDisplay);       // a name, resolved later
//       t.Never("Width"); ...                                              // never written
//   })
//
// Ownership
//   owner->InsertComponent(c) / RemoveComponent(c) move ownership; Create<T>(owner, parent) makes
//   one. Deleting an owner deletes what it owns, exactly once, last owned first. A component deleted
//   on its own (or with its widget parent) leaves its owner's list first.
//
// Destruction while still placed
//   An owner destroys what it owns while it is still whole: its own derived parts, its widget
//   parent and the widgets around it all still exist, so an owned connector can still find its wire
//   panel through its parents. This happens by default when the component goes through Free(), its
//   owner, or was made by Create<T>() / the class registry (those make the most-derived class a
//   TSealed<T>, whose destructor body runs before every other). Only a component made with a plain
//   `new T` and then deleted with `delete` destroys its owned components later, in ~TComponent
//   (derived members already gone, Qt parts still intact); a class whose owned components talk back
//   to it while they go calls DestroyComponents() first thing in its own destructor.
//
// Notification(component, operation)
//   Called on the owner when a component is inserted into or removed from it, and passed down to
//   every component the owner holds (recursively), so that siblings and their parts hear of it.
//   A class whose components need not hear of their owner's other components returns false from
//   HearsOthers(): the pass-down skips it and what it owns (a panel of thousands of modules then
//   does not visit every module for each one that comes or goes). Such a component still hears
//   of its own components, and of those it asked FreeNotification for.
//   Removal is announced before the component is gone (its type and name are still valid). While an
//   owner is being destroyed, the removals of its own components are not passed down any more.
//   Override it, call TComponent::Notification first, then react:
//       void Notification(TComponent *c, TOperation op) override {
//           TComponent::Notification(c, op);
//           if (op == opRemove && c == FTitleLabel) FTitleLabel = nullptr;
//       }
//   The base class already clears every published reference property whose target is removed
//   (through the property's setter), for targets under the same owner and for those registered with
//   FreeNotification (which the reader does for every reference it resolves).
//
// Names
//   Unique within the owner regardless of letter case; "" any number of times; a name must be an
//   identifier (letter or underscore, then letters, digits, underscores) of at most
//   MaxIdentifierLength characters. Violations throw EComponentError naming the component.
//
// Loading
//   While a stream is read, every object read carries csLoading (and csReading while its own
//   properties are set). Loaded() runs once per object read, after the whole stream was read and
//   every reference resolved, in reading order.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <stdexcept>
#include <utility>
#include <vector>

class TComponentClass;

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned {
    csLoading = 1u << 0,    // read from a stream, Loaded() not run yet
    csReading = 1u << 1,    // its own properties are being read
    csWriting = 1u << 2,    // being written
    csDestroying = 1u << 3, // destruction has begun
};
using TComponentState = unsigned;

// Errors of the component model: bad or taken names, ownership misuse.
class EComponentError : public std::runtime_error {
public:
    explicit EComponentError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

class TComponent {
public:
    // self is the QObject this component is part of (the object itself, from its constructor).
    explicit TComponent(QObject *self);
    virtual ~TComponent();
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    QObject *Self() const { return FSelf; }
    QWidget *Widget() const { return qobject_cast<QWidget *>(FSelf); } // nullptr for non-visual ones
    virtual const TComponentClass &ClassType() const = 0;
    QString ClassName() const;
    bool InheritsFrom(const TComponentClass &cls) const;

    // Ownership.
    TComponent *Owner() const { return FOwner; }
    void InsertComponent(TComponent *component); // takes it from its previous owner; name checked
    void RemoveComponent(TComponent *component); // it then has no owner
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent *Components(int index) const { return FComponents.at(static_cast<std::size_t>(index)); }
    const std::vector<TComponent *> &ComponentList() const { return FComponents; }
    int ComponentIndex() const;                           // position in the owner's list, -1 without owner
    TComponent *FindComponent(const QString &name) const; // ignores case; nullptr for "" or none

    QString Name() const { return FName; }
    void SetName(const QString &name);
    static bool IsValidName(const QString &name);
    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

    TComponentState ComponentState() const { return FState; }
    bool Loading() const { return FState & csLoading; }
    bool Reading() const { return FState & csReading; }
    bool Destroying() const { return FState & csDestroying; }

    virtual void Notification(TComponent *component, TOperation operation);
    // Whether the owner passes down what it hears of its other components (see above). Asked once,
    // when this component joins an owner.
    virtual bool HearsOthers() const { return true; }
    virtual void Loaded(); // base: clears csLoading

    // Asks to hear of the other's removal (and tells it of ours), across owners.
    void FreeNotification(TComponent *other);
    void RemoveFreeNotification(TComponent *other);

    // Destroys this component: what it owns first (last owned first), then itself.
    void Free();
    // Destroys everything this component owns, last owned first, while this one is still whole.
    void DestroyComponents();

    // Parts that a constructor makes and that are not written with their owner (a knob's clickers,
    // a wire box's panel) are marked not streamed; reading never duplicates them.
    bool Streamed() const { return FStreamed; }
    void SetStreamed(bool value) { FStreamed = value; }
    // Reading a child object into this component: the owned component it updates instead of
    // creating a new one. Default: the owned component of that (non-empty) name. Override to let an
    // unnamed child object find a constructor-made part (e.g. a panel's wire layer by class).
    virtual TComponent *ExistingChild(const QString &name, const TComponentClass &cls) const;

    // For the stream reader and writer.
    void SetComponentState(TComponentState flags, bool on);
    // Called with the component still whole when its destruction begins: announces removal to the
    // owner, destroys what it owns, leaves its owner. Safe to call more than once.
    void BeginDestruction();

protected:
    // Called once as destruction begins, before anything owned goes, with the object still whole
    // when the destruction began in the most-derived destructor or in Free.
    virtual void BeforeDestruction() {}

private:
    void Insert(TComponent *component);
    void Remove(TComponent *component);
    void ClearReferencesTo(TComponent *component);

    QObject *FSelf;
    TComponent *FOwner = nullptr;
    std::vector<TComponent *> FComponents;
    std::vector<TComponent *> FHearers;    // the owned ones that hear of others, in owned order
    QHash<QString, TComponent *> FByName; // the owned ones with a name, by case-folded name
    std::vector<TComponent *> FFreeNotifies;
    QString FName;
    int FTag = 0;
    TComponentState FState = 0;
    bool FStreamed = true;
};

// The most-derived class of every component made by Create<T> or the class registry: its
// destructor body runs first, so owned components go while the whole object is still there.
template <class T> class TSealed final : public T {
public:
    using T::T;
    ~TSealed() override { this->BeginDestruction(); }
};

// Makes a component of class T placed on parent and owned by owner (either may be null).
template <class T, class... Args> T *Create(TComponent *owner, QWidget *parent, Args &&...args) {
    T *c = new TSealed<T>(parent, std::forward<Args>(args)...);
    if (owner) {
        try {
            owner->InsertComponent(c);
        } catch (...) {
            c->Free();
            throw;
        }
    }
    return c;
}

// Longest identifier (component, class, property or reference name, each part of a dotted name
// and the whole) that names and streams accept.
constexpr int MaxIdentifierLength = 255;
// A name or other text as an error message quotes it: long ones are cut, with an ellipsis.
QString ShortForMessage(const QString &text, int max = 64);

// The component form of a QObject, or nullptr.
TComponent *AsComponent(QObject *object);

// The application's own owner of components that live as long as the application (the kit's label
// editor). DestroyApplicationComponents() frees what it owns; the kit's shutdown calls it, before
// the QApplication goes.
TComponent *Application();
void DestroyApplicationComponents();
