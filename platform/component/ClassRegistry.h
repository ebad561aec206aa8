// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Component classes: name, parent class, factory and published properties; and the registry that
// creates components by class name while a stream is read.
//
// Declaring a class (in the .cpp file of a component class, see Component.h):
//   KORVANE_DEFINE_CLASS(TKnob, TCustomControlClass(), [](TPropertyTable &t) {
//       t.Int("MinValue", &TKnob::MinValue, &TKnob::SetMinValue);
//       ...
//   })
// The parent class expression names the class whose properties come first (TComponentClassOf<T>()
// for a component class T, or one of the platform classes below). KORVANE_DEFINE_ABSTRACT_CLASS
// declares a class that has properties but cannot be made by name.
//
// Storage of a property (the last argument of every declaration):
//   Always()        written every time (the default when none is given)
//   Default(value)  written only when the value differs from this default (a text-form value:
//                   TValue::Integer(0), TValue::Ident("clWhite"), TValue::Set({}) ...)
//   Never()         never written, but read when present
//   Ignored()       accepted when read (any value), never written: platform properties that have
//                   no meaning here (BiDiMode, Ctl3D ...) and events (OnValueChange ...)
// A property redeclared by a derived class replaces the base's entry in place.
// Defined properties (Define, e.g. a wire panel's "Connections") are written after all published
// properties of the whole class chain.
//
// References (Reference) are written as names and resolved after the whole stream has been read;
// see ComponentStream.h for the scope rules.

#include "Component.h"
#include "ObjectText.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A property value did not fit the property (wrong kind, out of range, unknown member).
class EPropertyError : public std::runtime_error {
public:
    explicit EPropertyError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// Colours: 0x00BBGGRR, or a system colour 0xFF0000nn (nn = the platform's colour index).
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clSysColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clBtnFace = clSysColor | 15, clWindow = clSysColor | 5, clWindowText = clSysColor | 8,
                 clBtnText = clSysColor | 18, clHighlight = clSysColor | 13;
QColor ColorToQColor(TColor color); // system colours come from the application palette
TColor QColorToColor(const QColor &color);
QString ColorToIdent(TColor color);                       // "clWhite", or "" when it has no name
std::optional<TColor> IdentToColor(const QString &ident); // ignores case
TValue ColorToValue(TColor color);                        // a name when there is one, else the number
TColor ValueToColor(const TValue &value);                 // throws EPropertyError

enum class TStorage { Always, Default, Never, Ignored };

struct TPropertyInfo {
    QString Name; // may be dotted ("Font.Name")
    TStorage Storage = TStorage::Always;
    TValue DefaultValue;
    bool IsReference = false;
    bool Defined = false; // written after every published property of the chain
    // Reads the current value; references return Ident(name) and set RefTarget (see Reference).
    std::function<TValue(const TComponent &)> Get;
    std::function<void(TComponent &, const TValue &)> Set;
    // References only: the current target, and the setter taking a resolved target (or nullptr).
    std::function<TComponent *(const TComponent &)> GetTarget;
    std::function<void(TComponent &, TComponent *)> SetTarget;
};

struct TStore {
    TStorage Storage = TStorage::Always;
    TValue DefaultValue;
};
inline TStore Always() {
    return {TStorage::Always, {}};
}
inline TStore Default(TValue v) {
    return {TStorage::Default, std::move(v)};
}
inline TStore Never() {
    return {TStorage::Never, {}};
}
inline TStore Ignored() {
    return {TStorage::Ignored, {}};
}

class TPropertyTable {
public:
    TPropertyInfo &Add(TPropertyInfo info); // replaces an entry of the same name in place

    // Typed declarations. C is the component class, reached from TComponent by dynamic_cast.
    template <class C>
    void Int(const QString &name, int (C::*get)() const, void (C::*set)(int), TStore s = Always());
    template <class C>
    void Bool(const QString &name, bool (C::*get)() const, void (C::*set)(bool), TStore s = Always());
    template <class C>
    void String(const QString &name, QString (C::*get)() const, void (C::*set)(const QString &),
                TStore s = Always());
    template <class C>
    void Color(const QString &name, TColor (C::*get)() const, void (C::*set)(TColor), TStore s = Always());
    // An enumeration written by its member names (index = value).
    template <class C, class E>
    void Enum(const QString &name, E (C::*get)() const, void (C::*set)(E), QStringList names,
              TStore s = Always());
    // A set of up to 32 members written by name, held as bits (bit n = member n).
    template <class C>
    void SetOf(const QString &name, unsigned (C::*get)() const, void (C::*set)(unsigned), QStringList names,
               TStore s = Default(TValue::Set({})));
    template <class C, class T>
    void Reference(const QString &name, T *(C::*get)() const, void (C::*set)(T *));
    // Declared elsewhere but not written here (and still read when present).
    void Never(const QString &name);
    void Ignore(const QString &name); // accepted when read, never written
    // Custom stored property with its own reader and writer of text-form values.
    void Define(const QString &name, std::function<TValue(const TComponent &)> get,
                std::function<void(TComponent &, const TValue &)> set, TStore s = Always());
    // Generic form for anything else.
    void Custom(const QString &name, std::function<TValue(const TComponent &)> get,
                std::function<void(TComponent &, const TValue &)> set, TStore s = Always());

    const std::vector<TPropertyInfo> &Properties() const { return FProperties; }
    std::vector<TPropertyInfo> &Properties() { return FProperties; }

    // Value conversions used by the typed declarations (throw EPropertyError).
    static int ToInt(const TValue &v);
    static bool ToBool(const TValue &v);
    static QString ToString(const TValue &v);
    static int ToEnum(const TValue &v, const QStringList &names);
    static unsigned ToSet(const TValue &v, const QStringList &names);
    static TValue FromSet(unsigned bits, const QStringList &names);

private:
    template <class C> static C &As(TComponent &c);
    template <class C> static const C &As(const TComponent &c);
    std::vector<TPropertyInfo> FProperties;
};

class TComponentClass {
public:
    using TFactory = std::function<TComponent *()>;
    TComponentClass(QString name, const TComponentClass *parent, TFactory factory,
                    const std::function<void(TPropertyTable &)> &declare);

    const QString &Name() const { return FName; }
    const TComponentClass *Parent() const { return FParent; }
    bool Abstract() const { return !FFactory; }
    bool InheritsFrom(const TComponentClass &other) const;
    // Makes an unowned, unplaced component; throws EComponentError for an abstract class.
    TComponent *Create() const;
    // Every property of the chain, base class first, redeclarations in place, defined ones last.
    const std::vector<TPropertyInfo> &Properties() const;
    // The reference properties that can be read and set (cleared when their target goes).
    const std::vector<const TPropertyInfo *> &References() const;
    const TPropertyInfo *FindProperty(const QString &name) const; // ignores case

private:
    QString FName;
    const TComponentClass *FParent;
    TFactory FFactory;
    TPropertyTable FOwn;
    mutable std::vector<TPropertyInfo> FAll;
    mutable std::vector<const TPropertyInfo *> FReferences;
    mutable bool FAllBuilt = false;
};

// Error of the registry: exactly "Class %s not found".
class EClassNotFound : public std::runtime_error {
public:
    explicit EClassNotFound(const QString &name);
    QString ClassName;
};

// The registry. Registration is counted per class: a class registered twice needs two
// UnRegisterClass calls to go. Names compare without regard to case.
void RegisterClass(const TComponentClass &cls);
void UnRegisterClass(const TComponentClass &cls);
const TComponentClass *GetClass(const QString &name);     // nullptr when not registered
const TComponentClass &FindClass(const QString &name);    // throws EClassNotFound
std::vector<const TComponentClass *> RegisteredClasses(); // in registration order

// A control's own Visible flag: false only when it was hidden on purpose (a child whose parent is
// not shown yet still counts as visible).
bool ControlVisible(const QWidget &w);

// Platform classes whose published properties the kit's classes inherit.
const TComponentClass &TComponentBaseClass(); // Tag
const TComponentClass &TControlClass();       // Left, Top, Width, Height, Hint, Enabled, Visible ...
const TComponentClass &TCustomControlClass(); // TControlClass (a windowed control)

template <class T> const TComponentClass &TComponentClassOf() {
    return T::StaticClass();
}

#define KORVANE_COMPONENT(Class)                                                                             \
public:                                                                                                      \
    static const TComponentClass &StaticClass();                                                             \
    const TComponentClass &ClassType() const override {                                                      \
        return StaticClass();                                                                                \
    }                                                                                                        \
                                                                                                             \
private:

#define KORVANE_DEFINE_CLASS(Class, ParentClass, ...)                                                        \
    const TComponentClass &Class::StaticClass() {                                                            \
        static const TComponentClass cls(                                                                    \
            QStringLiteral(#Class), &(ParentClass),                                                          \
            [] { return static_cast<TComponent *>(new TSealed<Class>(nullptr)); }, __VA_ARGS__);             \
        return cls;                                                                                          \
    }

#define KORVANE_DEFINE_ABSTRACT_CLASS(Class, ParentClass, ...)                                               \
    const TComponentClass &Class::StaticClass() {                                                            \
        static const TComponentClass cls(QStringLiteral(#Class), &(ParentClass), nullptr, __VA_ARGS__);      \
        return cls;                                                                                          \
    }

// ---------------------------------------------------------------------------------------------
// Template implementations

template <class C> C &TPropertyTable::As(TComponent &c) {
    return dynamic_cast<C &>(c);
}
template <class C> const C &TPropertyTable::As(const TComponent &c) {
    return dynamic_cast<const C &>(c);
}

template <class C>
void TPropertyTable::Int(const QString &name, int (C::*get)() const, void (C::*set)(int), TStore s) {
    Custom(
        name, [get](const TComponent &c) { return TValue::Integer((As<C>(c).*get)()); },
        [set](TComponent &c, const TValue &v) { (As<C>(c).*set)(ToInt(v)); }, std::move(s));
}

template <class C>
void TPropertyTable::Bool(const QString &name, bool (C::*get)() const, void (C::*set)(bool), TStore s) {
    Custom(
        name, [get](const TComponent &c) { return TValue::Boolean((As<C>(c).*get)()); },
        [set](TComponent &c, const TValue &v) { (As<C>(c).*set)(ToBool(v)); }, std::move(s));
}

template <class C>
void TPropertyTable::String(const QString &name, QString (C::*get)() const, void (C::*set)(const QString &),
                            TStore s) {
    Custom(
        name, [get](const TComponent &c) { return TValue::String((As<C>(c).*get)()); },
        [set](TComponent &c, const TValue &v) { (As<C>(c).*set)(ToString(v)); }, std::move(s));
}

template <class C>
void TPropertyTable::Color(const QString &name, TColor (C::*get)() const, void (C::*set)(TColor), TStore s) {
    Custom(
        name, [get](const TComponent &c) { return ColorToValue((As<C>(c).*get)()); },
        [set](TComponent &c, const TValue &v) { (As<C>(c).*set)(ValueToColor(v)); }, std::move(s));
}

template <class C, class E>
void TPropertyTable::Enum(const QString &name, E (C::*get)() const, void (C::*set)(E), QStringList names,
                          TStore s) {
    Custom(
        name,
        [get, names](const TComponent &c) {
            const int i = static_cast<int>((As<C>(c).*get)());
            return i >= 0 && i < names.size() ? TValue::Ident(names[i]) : TValue::Integer(i);
        },
        [set, names](TComponent &c, const TValue &v) { (As<C>(c).*set)(static_cast<E>(ToEnum(v, names))); },
        std::move(s));
}

template <class C>
void TPropertyTable::SetOf(const QString &name, unsigned (C::*get)() const, void (C::*set)(unsigned),
                           QStringList names, TStore s) {
    Custom(
        name, [get, names](const TComponent &c) { return FromSet((As<C>(c).*get)(), names); },
        [set, names](TComponent &c, const TValue &v) { (As<C>(c).*set)(ToSet(v, names)); }, std::move(s));
}

template <class C, class T>
void TPropertyTable::Reference(const QString &name, T *(C::*get)() const, void (C::*set)(T *)) {
    TPropertyInfo info;
    info.Name = name;
    info.Storage = TStorage::Default; // written only when set
    info.IsReference = true;
    info.GetTarget = [get](const TComponent &c) -> TComponent * {
        T *t = (As<C>(c).*get)();
        return t ? static_cast<TComponent *>(t) : nullptr;
    };
    info.SetTarget = [set, name](TComponent &c, TComponent *target) {
        T *t = nullptr;
        if (target) {
            t = dynamic_cast<T *>(target);
            if (!t)
                throw EPropertyError(QStringLiteral("%1 is a %2, which does not fit property %3")
                                         .arg(target->Name(), target->ClassName(), name));
        }
        (As<C>(c).*set)(t);
    };
    Add(std::move(info));
}
