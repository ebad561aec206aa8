// SPDX-License-Identifier: GPL-3.0-or-later
#include "Component.h"

#include "ClassRegistry.h"

#include <algorithm>

TComponent::TComponent(QObject *self) : FSelf(self) {}

TComponent::~TComponent() {
    // Normally done already (Free, the owner, or TSealed); for a plain `delete` of a plain `new`.
    BeginDestruction();
    for (TComponent *other : FFreeNotifies) {
        auto &list = other->FFreeNotifies;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TComponent::BeginDestruction() {
    if (FState & csDestroying)
        return;
    FState |= csDestroying;
    BeforeDestruction();
    DestroyComponents();
    // Those that asked to hear of our removal, outside our owner's reach.
    const std::vector<TComponent *> listeners = FFreeNotifies;
    for (TComponent *other : listeners) {
        if (std::find(other->FFreeNotifies.begin(), other->FFreeNotifies.end(), this) !=
            other->FFreeNotifies.end())
            other->Notification(this, opRemove);
    }
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::Free() {
    if (FState & csDestroying)
        return;
    BeginDestruction();
    delete FSelf;
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty()) {
        TComponent *c = FComponents.back();
        c->Free(); // leaves this list on its way
        if (!FComponents.empty() && FComponents.back() == c)
            Remove(c); // cannot happen unless Free was refused; never loop forever
    }
}

QString TComponent::ClassName() const {
    return ClassType().Name();
}

bool TComponent::InheritsFrom(const TComponentClass &cls) const {
    return ClassType().InheritsFrom(cls);
}

void TComponent::InsertComponent(TComponent *component) {
    if (!component)
        throw EComponentError(QStringLiteral("Cannot insert a null component"));
    if (component == this)
        throw EComponentError(QStringLiteral("A component cannot own itself"));
    for (TComponent *o = this; o; o = o->FOwner)
        if (o == component)
            throw EComponentError(
                QStringLiteral("%1 cannot own %2, which owns it")
                    .arg(ShortForMessage(Name()), ShortForMessage(component->Name())));
    if (component->FOwner == this)
        return;
    if (!component->FName.isEmpty()) {
        if (TComponent *taken = FindComponent(component->FName))
            if (taken != component)
                throw EComponentError(QStringLiteral("A component named %1 already exists")
                                          .arg(ShortForMessage(component->FName)));
    }
    if (component->FOwner)
        component->FOwner->RemoveComponent(component);
    Insert(component);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent *component) {
    if (!component || component->FOwner != this)
        return;
    // Announce first: the component is still in the list and whole.
    Notification(component, opRemove);
    Remove(component);
}

namespace {
QString NameKey(const QString &name) {
    return name.toCaseFolded();
}
// Erases one pointer from a list, looking from the back first: the latest are the likeliest to go.
void EraseOne(std::vector<TComponent *> &list, TComponent *c) {
    auto it = std::find(list.rbegin(), list.rend(), c);
    if (it != list.rend())
        list.erase(std::next(it).base());
}
} // namespace

void TComponent::Insert(TComponent *component) {
    FComponents.push_back(component);
    if (component->HearsOthers())
        FHearers.push_back(component);
    if (!component->FName.isEmpty())
        FByName.insert(NameKey(component->FName), component);
    component->FOwner = this;
}

void TComponent::Remove(TComponent *component) {
    EraseOne(FComponents, component);
    EraseOne(FHearers, component);
    if (!component->FName.isEmpty()) {
        const QString key = NameKey(component->FName);
        if (FByName.value(key) == component)
            FByName.remove(key);
    }
    component->FOwner = nullptr;
}

int TComponent::ComponentIndex() const {
    if (!FOwner)
        return -1;
    const auto &list = FOwner->FComponents;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent *TComponent::FindComponent(const QString &name) const {
    if (name.isEmpty())
        return nullptr;
    return FByName.value(NameKey(name));
}

TComponent *TComponent::ExistingChild(const QString &name, const TComponentClass &) const {
    return FindComponent(name);
}

bool TComponent::IsValidName(const QString &name) {
    if (name.isEmpty() || name.size() > MaxIdentifierLength)
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar ch = name[i];
        const bool letter = (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch == u'_';
        const bool digit = ch >= u'0' && ch <= u'9';
        if (!(letter || (i > 0 && digit)))
            return false;
    }
    return true;
}

void TComponent::SetName(const QString &name) {
    if (name == FName)
        return;
    if (!name.isEmpty()) {
        if (!IsValidName(name))
            throw EComponentError(
                QStringLiteral("'%1' is not a valid component name").arg(ShortForMessage(name)));
        if (FOwner) {
            TComponent *taken = FOwner->FindComponent(name);
            if (taken && taken != this)
                throw EComponentError(
                    QStringLiteral("A component named %1 already exists").arg(ShortForMessage(name)));
        }
    }
    if (FOwner) {
        if (!FName.isEmpty() && FOwner->FByName.value(NameKey(FName)) == this)
            FOwner->FByName.remove(NameKey(FName));
        if (!name.isEmpty())
            FOwner->FByName.insert(NameKey(name), this);
    }
    FName = name;
    if (FSelf)
        FSelf->setObjectName(name);
}

void TComponent::SetComponentState(TComponentState flags, bool on) {
    if (on)
        FState |= flags;
    else
        FState &= ~flags;
}

void TComponent::Loaded() {
    FState &= ~csLoading;
}

void TComponent::ClearReferencesTo(TComponent *component) {
    for (const TPropertyInfo *p : ClassType().References())
        if (p->GetTarget(*this) == component)
            p->SetTarget(*this, nullptr);
}

void TComponent::Notification(TComponent *component, TOperation operation) {
    if (operation == opRemove && component && component != this) {
        RemoveFreeNotification(component);
        if (!(FState & csDestroying))
            ClearReferencesTo(component);
    }
    if (FState & csDestroying)
        return; // our own components are going anyway
    // Pass it down to those that hear of others; the list may change while we go (an owned one
    // may react by freeing another).
    for (std::size_t i = FHearers.size(); i > 0;) {
        --i;
        if (i >= FHearers.size()) {
            i = FHearers.size();
            continue;
        }
        if (FHearers[i] != component)
            FHearers[i]->Notification(component, operation);
    }
}

void TComponent::FreeNotification(TComponent *other) {
    if (!other || other == this)
        return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), other) == FFreeNotifies.end())
        FFreeNotifies.push_back(other);
    if (std::find(other->FFreeNotifies.begin(), other->FFreeNotifies.end(), this) ==
        other->FFreeNotifies.end())
        other->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent *other) {
    if (!other)
        return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), other), FFreeNotifies.end());
    other->FFreeNotifies.erase(std::remove(other->FFreeNotifies.begin(), other->FFreeNotifies.end(), this),
                               other->FFreeNotifies.end());
}

QString ShortForMessage(const QString &text, int max) {
    if (text.size() <= max)
        return text;
    return text.left(std::max(0, max - 3)) + QStringLiteral("...");
}

TComponent *AsComponent(QObject *object) {
    return dynamic_cast<TComponent *>(object);
}

// ---------------------------------------------------------------------------------------------
// The application's owner

namespace {
class TApplicationOwner : public QObject, public TComponent {
    KORVANE_COMPONENT(TApplicationOwner)
public:
    TApplicationOwner() : TComponent(this) {}
};
TApplicationOwner *TheApplicationOwner = nullptr;
} // namespace

const TComponentClass &TApplicationOwner::StaticClass() {
    static const TComponentClass cls(QStringLiteral("TApplication"), &TComponentBaseClass(), nullptr,
                                     [](TPropertyTable &) {});
    return cls;
}

TComponent *Application() {
    if (!TheApplicationOwner)
        TheApplicationOwner = new TApplicationOwner;
    return TheApplicationOwner;
}

void DestroyApplicationComponents() {
    if (TheApplicationOwner)
        TheApplicationOwner->DestroyComponents();
}
