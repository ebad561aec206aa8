// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClassRegistry.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <limits>

// ---------------------------------------------------------------------------------------------
// Colours

namespace {
// Describes component classes at run time: their properties, how each is read and set, and which
// class a name stands for. Values travel as TValue, and the converters throw EPropertyError when a
// kind or range does not fit. A TComponentClass fills its own table when constructed and merges it
// with its parent's on the first call of Properties(). The registry keeps pointers to class
// objects, so these must outlive their registration. The platform classes at the end are
// function-local statics, each naming its parent.
struct TColorName {
    TColor Color;
    const char *Name;
};
// Searched in both directions: by exact value when a colour is written, by name without regard to
// case when it is read. A colour missing here is written as an integer.
constexpr TColorName ColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clSysColor | 0, "clScrollBar"},
    {clSysColor | 1, "clBackground"},
    {clSysColor | 2, "clActiveCaption"},
    {clSysColor | 3, "clInactiveCaption"},
    {clSysColor | 4, "clMenu"},
    {clSysColor | 5, "clWindow"},
    {clSysColor | 6, "clWindowFrame"},
    {clSysColor | 7, "clMenuText"},
    {clSysColor | 8, "clWindowText"},
    {clSysColor | 9, "clCaptionText"},
    {clSysColor | 10, "clActiveBorder"},
    {clSysColor | 11, "clInactiveBorder"},
    {clSysColor | 12, "clAppWorkSpace"},
    {clSysColor | 13, "clHighlight"},
    {clSysColor | 14, "clHighlightText"},
    {clSysColor | 15, "clBtnFace"},
    {clSysColor | 16, "clBtnShadow"},
    {clSysColor | 17, "clGrayText"},
    {clSysColor | 18, "clBtnText"},
    {clSysColor | 19, "clInactiveCaptionText"},
    {clSysColor | 20, "clBtnHighlight"},
    {clSysColor | 21, "cl3DDkShadow"},
    {clSysColor | 22, "cl3DLight"},
    {clSysColor | 23, "clInfoText"},
    {clSysColor | 24, "clInfoBk"},
    {static_cast<TColor>(0x1FFFFFFF), "clNone"},
    {static_cast<TColor>(0x20000000), "clDefault"},
};

// Sets group on every call, so the caller may pass it uninitialised. Only grey text takes the
// Disabled group; an index without a case falls back to the button colour.
QPalette::ColorRole SystemRole(int index, QPalette::ColorGroup &group) {
    group = QPalette::Active;
    switch (index) {
    case 5:
        return QPalette::Base; // clWindow
    case 8:
    case 7:
        return QPalette::Text; // clWindowText, clMenuText
    case 13:
        return QPalette::Highlight;
    case 14:
        return QPalette::HighlightedText;
    case 16:
        return QPalette::Dark;
    case 17:
        group = QPalette::Disabled;
        return QPalette::Text;
    case 18:
        return QPalette::ButtonText;
    case 20:
        return QPalette::Light;
    case 21:
        return QPalette::Shadow;
    case 22:
        return QPalette::Midlight;
    case 23:
        return QPalette::ToolTipText;
    case 24:
        return QPalette::ToolTipBase;
    default:
        return QPalette::Button; // clBtnFace and the rest of the frame colours
    }
}
} // namespace

QColor ColorToQColor(TColor color) {
    const auto u = static_cast<std::uint32_t>(color);
    // A top byte of FF marks a system colour, with its index in the low byte: 4278190095 is
    // FF00000F, so index 15, which ends in the default case as Button. The palette is asked at
    // each call, so the result follows a palette change.
    if ((u & 0xFF000000u) == 0xFF000000u) {
        QPalette::ColorGroup group;
        const QPalette::ColorRole role = SystemRole(static_cast<int>(u & 0xFF), group);
        const QPalette pal = QApplication::palette();
        return pal.color(group, role);
    }
    if (u & 0xFF000000u)
        return QColor(); // clNone, clDefault: no colour of its own
    // Red is in the lowest byte: 0x00804020 gives red 0x20, green 0x40 and blue 0x80.
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

// Alpha is dropped and the top byte is 0, so the way back is not exact: a system colour returns as
// plain RGB, and the invalid colour made from clNone returns as 0, which is black.
TColor QColorToColor(const QColor &color) {
    return static_cast<TColor>(std::uint32_t(color.red()) | (std::uint32_t(color.green()) << 8) |
                               (std::uint32_t(color.blue()) << 16));
}

QString ColorToIdent(TColor color) {
    for (const auto &n : ColorNames)
        if (n.Color == color)
            return QString::fromLatin1(n.Name);
    return {};
}

std::optional<TColor> IdentToColor(const QString &ident) {
    for (const auto &n : ColorNames)
        if (ident.compare(QLatin1String(n.Name), Qt::CaseInsensitive) == 0)
            return n.Color;
    return std::nullopt;
}

TValue ColorToValue(TColor color) {
    const QString name = ColorToIdent(color);
    return name.isEmpty() ? TValue::Integer(color) : TValue::Ident(name);
}

TColor ValueToColor(const TValue &value) {
    if (value.Kind == TValue::vkIdent) {
        if (auto c = IdentToColor(value.Text))
            return *c;
        throw EPropertyError(QStringLiteral("'%1' is not a colour").arg(ShortForMessage(value.Text)));
    }
    if (value.Kind == TValue::vkInteger) {
        // Colours are 32-bit patterns: both 4278190095 and -16777201 stand for clBtnFace.
        if (value.Int < std::numeric_limits<std::int32_t>::min() ||
            value.Int > std::numeric_limits<std::uint32_t>::max())
            throw EPropertyError(QStringLiteral("%1 is not a colour").arg(value.Int));
        // The cast wraps a negative number modulo 2^32: -16777201 + 4294967296 = 4278190095, so
        // both spellings end in the same bits.
        return static_cast<TColor>(static_cast<std::uint32_t>(value.Int));
    }
    throw EPropertyError(QStringLiteral("A colour cannot be %1").arg(value.KindName()));
}

// ---------------------------------------------------------------------------------------------
// TPropertyTable

TPropertyInfo &TPropertyTable::Add(TPropertyInfo info) {
    // A repeated name, in whatever case, replaces the whole entry but keeps its place in the
    // order. The returned reference holds only until a later addition makes the vector grow.
    for (TPropertyInfo &p : FProperties)
        if (p.Name.compare(info.Name, Qt::CaseInsensitive) == 0) {
            p = std::move(info);
            return p;
        }
    FProperties.push_back(std::move(info));
    return FProperties.back();
}

void TPropertyTable::Custom(const QString &name, std::function<TValue(const TComponent &)> get,
                            std::function<void(TComponent &, const TValue &)> set, TStore s) {
    TPropertyInfo info;
    info.Name = name;
    info.Storage = s.Storage;
    info.DefaultValue = std::move(s.DefaultValue);
    info.Get = std::move(get);
    info.Set = std::move(set);
    Add(std::move(info));
}

void TPropertyTable::Define(const QString &name, std::function<TValue(const TComponent &)> get,
                            std::function<void(TComponent &, const TValue &)> set, TStore s) {
    Custom(name, std::move(get), std::move(set), std::move(s));
    // Looked up by name, since Add may have replaced an earlier entry instead of appending one.
    // Properties() uses the mark to move these entries to the end.
    for (TPropertyInfo &p : FProperties)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            p.Defined = true;
}

// An entry already in this table keeps its accessors and changes only its storage. Otherwise a
// placeholder without accessors is added, which Properties() later matches against the parent's
// entry.
void TPropertyTable::Never(const QString &name) {
    for (TPropertyInfo &p : FProperties)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0) {
            p.Storage = TStorage::Never;
            return;
        }
    TPropertyInfo info;
    info.Name = name;
    info.Storage = TStorage::Never;
    FProperties.push_back(std::move(info));
}

// Goes through Add, so an earlier entry of that name loses its accessors, unlike with Never.
void TPropertyTable::Ignore(const QString &name) {
    TPropertyInfo info;
    info.Name = name;
    info.Storage = TStorage::Ignored;
    Add(std::move(info));
}

int TPropertyTable::ToInt(const TValue &v) {
    if (v.Kind != TValue::vkInteger)
        throw EPropertyError(QStringLiteral("An integer is expected, not %1").arg(v.KindName()));
    // Out of range throws instead of wrapping: 2147483648 is refused, not turned into a negative
    // number.
    if (v.Int < std::numeric_limits<int>::min() || v.Int > std::numeric_limits<int>::max())
        throw EPropertyError(QStringLiteral("%1 is out of the integer range").arg(v.Int));
    return static_cast<int>(v.Int);
}

// Only the identifiers count; an integer 1 or a string "True" throws.
bool TPropertyTable::ToBool(const TValue &v) {
    if (v.Kind == TValue::vkIdent) {
        if (v.Text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (v.Text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    throw EPropertyError(QStringLiteral("True or False is expected, not %1")
                             .arg(v.Kind == TValue::vkIdent ? ShortForMessage(v.Text) : v.KindName()));
}

QString TPropertyTable::ToString(const TValue &v) {
    if (v.Kind != TValue::vkString)
        throw EPropertyError(QStringLiteral("A string is expected, not %1").arg(v.KindName()));
    return v.Text;
}

// The result is the position in names, so the order of the caller's list gives the number its
// meaning.
int TPropertyTable::ToEnum(const TValue &v, const QStringList &names) {
    if (v.Kind == TValue::vkIdent) {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(v.Text, Qt::CaseInsensitive) == 0)
                return i;
        throw EPropertyError(
            QStringLiteral("'%1' is not one of %2").arg(ShortForMessage(v.Text), names.join(QStringLiteral(", "))));
    }
    throw EPropertyError(
        QStringLiteral("One of %1 is expected, not %2").arg(names.join(QStringLiteral(", ")), v.KindName()));
}

// Bit i stands for names[i]: with names A, B, C the set [C, A] gives 4 | 1 = 5. A repeated member
// sets the same bit again, and an empty set gives 0.
unsigned TPropertyTable::ToSet(const TValue &v, const QStringList &names) {
    if (v.Kind != TValue::vkSet)
        throw EPropertyError(QStringLiteral("A set is expected, not %1").arg(v.KindName()));
    unsigned bits = 0;
    for (const QString &m : v.Members) {
        int i = 0;
        while (i < names.size() && names[i].compare(m, Qt::CaseInsensitive) != 0)
            ++i;
        // Shifting a 32-bit value by 32 or more is undefined, so a name at such a position is
        // refused like an unknown one.
        if (i == names.size() || i >= 32)
            throw EPropertyError(
                QStringLiteral("'%1' is not one of %2").arg(ShortForMessage(m), names.join(QStringLiteral(", "))));
        bits |= 1u << i;
    }
    return bits;
}

// Members come out in the order of names, whatever order they were read in; bits beyond the list
// are dropped.
TValue TPropertyTable::FromSet(unsigned bits, const QStringList &names) {
    QStringList members;
    for (int i = 0; i < names.size() && i < 32; ++i)
        if (bits & (1u << i))
            members << names[i];
    return TValue::Set(members);
}

// ---------------------------------------------------------------------------------------------
// TComponentClass

TComponentClass::TComponentClass(QString name, const TComponentClass *parent, TFactory factory,
                                 const std::function<void(TPropertyTable &)> &declare)
    : FName(std::move(name)), FParent(parent), FFactory(std::move(factory)) {
    // Fills only this class's own table. The parent is kept as a pointer and read later, so it
    // must live as long as this class.
    if (declare)
        declare(FOwn);
}

// Walks up the parents comparing addresses, not names. A class counts as inheriting from itself.
bool TComponentClass::InheritsFrom(const TComponentClass &other) const {
    for (const TComponentClass *c = this; c; c = c->FParent)
        if (c == &other)
            return true;
    return false;
}

// A class made with a null factory is abstract: it can serve as a parent and hold properties, but
// not be created.
TComponent *TComponentClass::Create() const {
    if (!FFactory)
        throw EComponentError(
            QStringLiteral("Cannot create an instance of the abstract class %1").arg(FName));
    return FFactory();
}

// The merge runs once and is kept, so later calls return the same vector and pointers into it stay
// good. Parent entries come first: a parent with A, B and a class declaring B, C give A, B, C,
// where B is the class's own version in the parent's place.
const std::vector<TPropertyInfo> &TComponentClass::Properties() const {
    if (FAllBuilt)
        return FAll;
    TPropertyTable all;
    if (FParent)
        for (const TPropertyInfo &p : FParent->Properties())
            all.Add(p);
    for (const TPropertyInfo &p : FOwn.Properties()) {
        // "Never" alone on a name the base declares keeps the base's accessors.
        if (p.Storage == TStorage::Never && !p.Get && !p.Set) {
            bool found = false;
            for (TPropertyInfo &q : all.Properties())
                if (q.Name.compare(p.Name, Qt::CaseInsensitive) == 0) {
                    q.Storage = TStorage::Never;
                    found = true;
                }
            // A placeholder whose name the parents do not have is added as it stands.
            if (found)
                continue;
        }
        all.Add(p);
    }
    // Defined properties go last, in their order.
    std::stable_partition(all.Properties().begin(), all.Properties().end(),
                          [](const TPropertyInfo &p) { return !p.Defined; });
    FAll = std::move(all.Properties());
    // These are pointers into FAll, so they can be taken only after the merge, the reordering and
    // the move are finished. Changing FAll afterwards would leave them dangling.
    for (const TPropertyInfo &p : FAll)
        if (p.IsReference && p.GetTarget && p.SetTarget)
            FReferences.push_back(&p);
    FAllBuilt = true;
    return FAll;
}

const std::vector<const TPropertyInfo *> &TComponentClass::References() const {
    // Called for its effect: it fills FReferences on first use.
    Properties();
    return FReferences;
}

// Returns null for an unknown name. The search covers inherited properties too, and the pointer
// stays good as long as the class object.
const TPropertyInfo *TComponentClass::FindProperty(const QString &name) const {
    for (const TPropertyInfo &p : Properties())
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The registry

namespace {
// Count is the number of registrations still to be undone for the same class object.
struct TRegistration {
    const TComponentClass *Class;
    int Count;
};
std::vector<TRegistration> &Registry() {
    // Built on first use, so a registration made during static initialisation of another source
    // file finds it ready.
    static std::vector<TRegistration> r;
    return r;
}
} // namespace

// ClassName keeps the name as it was given, while the message takes it through ShortForMessage.
EClassNotFound::EClassNotFound(const QString &name)
    : std::runtime_error(QStringLiteral("Class %1 not found").arg(ShortForMessage(name)).toStdString()),
      ClassName(name) {}

void RegisterClass(const TComponentClass &cls) {
    // The address is compared before the name: otherwise registering the same class twice would be
    // refused as a name clash instead of raising its count.
    for (TRegistration &r : Registry())
        if (r.Class == &cls) {
            ++r.Count;
            return;
        }
    // Lookups ignore case, so names that differ only in case clash as well; GetClass could reach
    // only the first.
    for (const TRegistration &r : Registry())
        if (r.Class->Name().compare(cls.Name(), Qt::CaseInsensitive) == 0)
            throw EComponentError(QStringLiteral("A class named %1 is already registered").arg(cls.Name()));
    Registry().push_back({&cls, 1});
}

// Each call undoes one registration: after two, the first call leaves the count at 1 and the
// second removes the entry. A class that is not registered is ignored.
void UnRegisterClass(const TComponentClass &cls) {
    auto &reg = Registry();
    for (auto it = reg.begin(); it != reg.end(); ++it)
        if (it->Class == &cls) {
            if (--it->Count == 0)
                reg.erase(it);
            // Erasing invalidates the iterator, so the loop must not go on.
            return;
        }
}

// Returns null for an unknown name; FindClass is the variant that throws.
const TComponentClass *GetClass(const QString &name) {
    for (const TRegistration &r : Registry())
        if (r.Class->Name().compare(name, Qt::CaseInsensitive) == 0)
            return r.Class;
    return nullptr;
}

const TComponentClass &FindClass(const QString &name) {
    if (const TComponentClass *c = GetClass(name))
        return *c;
    throw EClassNotFound(name);
}

// A copy in order of first registration, so the caller may register or unregister classes while
// walking it.
std::vector<const TComponentClass *> RegisteredClasses() {
    std::vector<const TComponentClass *> out;
    for (const TRegistration &r : Registry())
        out.push_back(r.Class);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Platform classes

const TComponentClass &TComponentBaseClass() {
    // Built on the first call and the same object after that, which the address comparisons in
    // InheritsFrom and the registry depend on. The null factory makes it abstract.
    static const TComponentClass cls(QStringLiteral("TComponent"), nullptr, nullptr, [](TPropertyTable &t) {
        t.Custom(
            QStringLiteral("Tag"), [](const TComponent &c) { return TValue::Integer(c.Tag()); },
            [](TComponent &c, const TValue &v) { c.SetTag(TPropertyTable::ToInt(v)); },
            Default(TValue::Integer(0)));
    });
    return cls;
}

namespace {
// Gives the control accessors their widget. A component without one throws EPropertyError, so no
// accessor works on a null pointer.
QWidget &W(const TComponent &c) {
    QWidget *w = c.Widget();
    if (!w)
        throw EPropertyError(QStringLiteral("%1 is not a control").arg(c.ClassName()));
    return *w;
}
// part is 0 for left, 1 for top, 2 for width and 3 for height, the order of the names in
// TControlClass.
void SetGeometryPart(TComponent &c, int part, const TValue &v) {
    QWidget &w = W(c);
    const int n = TPropertyTable::ToInt(v);
    // Qt keeps a widget within these: farther, its right edge would not fit in an int.
    const int lo = part < 2 ? -(1 << 30) : 0, hi = part < 2 ? (1 << 30) : QWIDGETSIZE_MAX;
    // The farthest left edge, 1073741824, plus the greatest width, 16777215, is 1090519039, which
    // still fits in an int. Positions may be negative, sizes may not.
    if (n < lo || n > hi)
        throw EPropertyError(QStringLiteral("%1 is out of the range %2..%3").arg(n).arg(lo).arg(hi));
    // Starts from the current rectangle so that the other three values stay. moveLeft and moveTop
    // keep the size, where setLeft and setTop would change it.
    QRect g = w.geometry();
    switch (part) {
    case 0:
        g.moveLeft(n);
        break;
    case 1:
        g.moveTop(n);
        break;
    case 2:
        g.setWidth(n);
        break;
    default:
        g.setHeight(n);
        break;
    }
    // Qt holds the size within the widget's minimum and maximum, so a width read back can differ
    // from the one set.
    w.setGeometry(g);
}
} // namespace

// Tells whether the control itself was hidden on purpose. isVisible() would also be false while a
// parent is not shown yet. A new widget is hidden without an explicit call, so it counts as
// visible here.
bool ControlVisible(const QWidget &w) {
    return !(w.testAttribute(Qt::WA_WState_ExplicitShowHide) && w.testAttribute(Qt::WA_WState_Hidden));
}

const TComponentClass &TControlClass() {
    // Taking the parent's address builds the parent first, so it is also destroyed after this
    // class.
    static const TComponentClass cls(
        QStringLiteral("TControl"), &TComponentBaseClass(), nullptr, [](TPropertyTable &t) {
            const char *names[] = {"Left", "Top", "Width", "Height"};
            // part is captured by value, as the accessors run long after the loop variable is
            // gone. The index must mean the same in names, in the v array and in SetGeometryPart.
            for (int part = 0; part < 4; ++part)
                t.Custom(
                    QLatin1String(names[part]),
                    [part](const TComponent &c) {
                        const QRect g = W(c).geometry();
                        const int v[] = {g.left(), g.top(), g.width(), g.height()};
                        return TValue::Integer(v[part]);
                    },
                    [part](TComponent &c, const TValue &v) { SetGeometryPart(c, part, v); });
            t.Ignore(QStringLiteral("Cursor"));
            t.Custom(
                QStringLiteral("Hint"), [](const TComponent &c) { return TValue::String(W(c).toolTip()); },
                [](TComponent &c, const TValue &v) { W(c).setToolTip(TPropertyTable::ToString(v)); },
                Default(TValue::String(QString())));
            // These names are known to the class but have no accessors, so FindProperty finds
            // them, with nothing to read or set.
            for (const char *n : {"HelpType", "HelpKeyword", "HelpContext", "ExplicitLeft", "ExplicitTop",
                                  "ExplicitWidth", "ExplicitHeight", "Margins", "CustomHint"})
                t.Ignore(QLatin1String(n));
        });
    return cls;
}

const TComponentClass &TCustomControlClass() {
    // Declares nothing of its own; Properties() gives it the entries of TControl and TComponent.
    // The null factory leaves it abstract, a parent for other classes.
    static const TComponentClass cls(QStringLiteral("TCustomControl"), &TControlClass(), nullptr,
                                     [](TPropertyTable &) {});
    return cls;
}
