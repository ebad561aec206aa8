// SPDX-License-Identifier: GPL-3.0-or-later
#include "Module.h"

#include "ComponentStream.h"
#include "Connector.h"
#include "ErrorReport.h"
#include "KitGeometry.h"
#include "KitResources.h"
#include "Labels.h"
#include "ScreenDraw.h"
#include "TextSearch.h"
#include "WirePanel.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <map>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RoraviVe;

namespace {
const QStringList BevelNames{QStringLiteral("bvNone"), QStringLiteral("bvLowered"),
                             QStringLiteral("bvRaised"), QStringLiteral("bvSpace")};

// isHidden() tells the module's own state, while isVisible() would also be false whenever a parent
// is hidden. A module on a hidden page must still report itself as visible, or that passing state
// would end up in the property.
bool WidgetVisible(const TCustomModule &m) {
    return !m.isHidden();
}
void SetWidgetVisible(TCustomModule &m, bool v) {
    m.setVisible(v);
}
bool WidgetEnabled(const TCustomModule &m) {
    return m.isEnabled();
}
// There is no separate flag: the focus policy is the tab stop. The property's setter turns true
// into StrongFocus, which the constructor also sets, and false into NoFocus.
bool WidgetTabStop(const TCustomModule &m) {
    return m.focusPolicy() != Qt::NoFocus;
}
} // namespace

KORVANE_DEFINE_ABSTRACT_CLASS(TCustomModule, TCustomControlClass(), [](TPropertyTable &t) {
    // The properties declared here belong to every module class. TModule's table below adds those
    // of an ordinary control: colour, size, tab order and bevels.
    t.Reference(QStringLiteral("TitleLabel"), &TCustomModule::TitleLabel, &TCustomModule::SetTitleLabel);
    t.Bool(QStringLiteral("Selected"), &TCustomModule::Selected, &TCustomModule::SetSelected,
           Default(TValue::Boolean(false)));
    t.String(QStringLiteral("Title"), &TCustomModule::Title, &TCustomModule::SetTitle);
    t.Bool(QStringLiteral("UseSkin"), &TCustomModule::UseSkin, &TCustomModule::SetUseSkin,
           Default(TValue::Boolean(true)));
    t.Reference(QStringLiteral("Ancestor"), &TCustomModule::Ancestor, &TCustomModule::SetAncestor);
    t.Bool(QStringLiteral("GeneratesCode"), &TCustomModule::GeneratesCode, &TCustomModule::SetGeneratesCode,
           Default(TValue::Boolean(true)));
    t.Bool(QStringLiteral("GeneratesResource"), &TCustomModule::GeneratesResource,
           &TCustomModule::SetGeneratesResource, Default(TValue::Boolean(true)));
})

KORVANE_DEFINE_CLASS(TModule, TComponentClassOf<TCustomModule>(), [](TPropertyTable &t) {
    for (const char *n : {"BiDiMode",
                          "Constraints",
                          "Ctl3D",
                          "Font",
                          "ParentBiDiMode",
                          "ParentColor",
                          "ParentCtl3D",
                          "ParentFont",
                          "ParentShowHint",
                          "PopupMenu",
                          "ShowHint",
                          "OnContextPopup",
                          "OnEnter",
                          "OnExit",
                          "OnMouseDown",
                          "OnMouseMove",
                          "OnMouseUp",
                          "OnMouseWheel",
                          "OnMouseWheelDown",
                          "OnMouseWheelUp",
                          "OnResize"})
        t.Ignore(QLatin1String(n));
    t.Custom(
        QStringLiteral("Enabled"),
        [](const TComponent &c) {
            return TValue::Boolean(WidgetEnabled(dynamic_cast<const TCustomModule &>(c)));
        },
        [](TComponent &c, const TValue &v) {
            dynamic_cast<TCustomModule &>(c).setEnabled(TPropertyTable::ToBool(v));
        },
        Default(TValue::Boolean(true)));
    t.Color(QStringLiteral("Color"), &TCustomModule::Color, &TCustomModule::SetColor,
            Default(ColorToValue(clBtnFace)));
    t.Int(QStringLiteral("TabOrder"), &TCustomModule::TabOrder, &TCustomModule::SetTabOrder,
          Default(TValue::Integer(-1)));
    t.Custom(
        QStringLiteral("TabStop"),
        [](const TComponent &c) {
            return TValue::Boolean(WidgetTabStop(dynamic_cast<const TCustomModule &>(c)));
        },
        [](TComponent &c, const TValue &v) {
            dynamic_cast<TCustomModule &>(c).setFocusPolicy(TPropertyTable::ToBool(v) ? Qt::StrongFocus
                                                                                      : Qt::NoFocus);
        },
        Default(TValue::Boolean(true)));
    t.Custom(
        QStringLiteral("Visible"),
        [](const TComponent &c) {
            return TValue::Boolean(WidgetVisible(dynamic_cast<const TCustomModule &>(c)));
        },
        [](TComponent &c, const TValue &v) {
            SetWidgetVisible(dynamic_cast<TCustomModule &>(c), TPropertyTable::ToBool(v));
        },
        Default(TValue::Boolean(true)));
    // Width and Height keep their place among the control's properties, with the module's defaults.
    t.Custom(
        QStringLiteral("Width"), [](const TComponent &c) { return TValue::Integer(c.Widget()->width()); },
        [](TComponent &c, const TValue &v) {
            // A negative width counts as 0. The height is passed on as it is, so Width and Height
            // can arrive in either order.
            c.Widget()->resize(std::max(0, TPropertyTable::ToInt(v)), c.Widget()->height());
        },
        Default(TValue::Integer(250)));
    t.Custom(
        QStringLiteral("Height"), [](const TComponent &c) { return TValue::Integer(c.Widget()->height()); },
        [](TComponent &c, const TValue &v) {
            c.Widget()->resize(c.Widget()->width(), std::max(0, TPropertyTable::ToInt(v)));
        },
        Default(TValue::Integer(60)));
    t.Enum(QStringLiteral("BevelInner"), &TCustomModule::BevelInner, &TCustomModule::SetBevelInner,
           BevelNames, Default(TValue::Ident(QStringLiteral("bvNone"))));
    t.Enum(QStringLiteral("BevelOuter"), &TCustomModule::BevelOuter, &TCustomModule::SetBevelOuter,
           BevelNames, Default(TValue::Ident(QStringLiteral("bvRaised"))));
    t.Int(QStringLiteral("BevelWidth"), &TCustomModule::BevelWidth, &TCustomModule::SetBevelWidth,
          Default(TValue::Integer(1)));
})

TCustomModule::TCustomModule(QWidget *parent) : QWidget(parent), TComponent(this) {
    // Qt does not clear the background of a widget with this attribute, so paintEvent() has to
    // cover every pixel. Its first fillRect() does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ChooseSkin();
    // The size and the focus policy match the published defaults of Width, Height and TabStop.
    // Change them together.
    resize(250, 60);
    setFocusPolicy(Qt::StrongFocus);
}

TCustomModule::~TCustomModule() {
    // Owned jacks go while this module still sits on its panel: they disconnect through it.
    BeginDestruction();
}

TModule::TModule(QWidget *parent) : TCustomModule(parent) {}

// Until a title is assigned, the class name without its first letter serves as one: TModule is
// titled "Module". The flag is needed because an empty title, once assigned, is a title too.
QString TCustomModule::Title() const {
    return FTitleAssigned ? FTitle : ClassName().mid(1);
}

// The skin points into the shared bitmap, which the module does not own. Without that bitmap the
// pointer is null and only the colour and the bevels are painted.
void TCustomModule::ChooseSkin() {
    const TKitBitmap *b = KitBitmap(9);
    FSkin = b ? &b->OpaquePicture : nullptr;
}

void TCustomModule::SetSelected(bool value) {
    if (value == FSelected)
        return;
    FSelected = value;
    ShowTitleSelection();
}

// The deselected label is transparent, so the module's face shows behind the title and the silver
// is not seen. Without a title label the selection is only the flag.
void TCustomModule::ShowTitleSelection() {
    if (!FTitleLabel)
        return;
    // A selected module's title stands on white.
    FTitleLabel->SetColor(FSelected ? clWhite : clSilver);
    FTitleLabel->SetTransparent(!FSelected);
}

void TCustomModule::SetTitle(const QString &value) {
    if (FTitleAssigned && value == FTitle)
        return;
    // The comparison comes before the assignment because Title() may still be answering with the
    // class name. Giving a TModule the title "Module" for the first time records it as assigned
    // and leaves the label's caption alone.
    const bool changed = value != Title();
    FTitle = value;
    FTitleAssigned = true;
    if (changed && FTitleLabel)
        FTitleLabel->SetCaption(FTitle);
}

// The module does not own the label through this pointer. It asks to be told when the label is
// freed, and Notification() then clears the pointer. A former label is signed off first, since its
// end no longer matters here.
void TCustomModule::SetTitleLabel(TEditLabel *label) {
    if (FTitleLabel && FTitleLabel != label)
        RemoveFreeNotification(FTitleLabel);
    FTitleLabel = label;
    if (!label)
        return;
    FreeNotification(label); // hear of it going, whoever owns it
    // While loading, the title may have been read before the label was known, so the label takes
    // it over now. At other times the label keeps the caption it has.
    if (Loading())
        label->SetCaption(Title());
}

void TCustomModule::SetUseSkin(bool value) {
    if (value == FUseSkin)
        return;
    FUseSkin = value;
    update();
}

// As with the title label, this is a pointer to a component that someone else may free;
// Notification() sets it to null when that happens.
void TCustomModule::SetAncestor(TCustomModule *value) {
    if (FAncestor && FAncestor != value)
        RemoveFreeNotification(FAncestor);
    FAncestor = value;
    if (value)
        FreeNotification(value);
}

void TCustomModule::SetColor(TColor value) {
    if (value == FColor)
        return;
    FColor = value;
    update();
}
void TCustomModule::SetBevelInner(TBevelCut value) {
    FBevelInner = value;
    update();
}
void TCustomModule::SetBevelOuter(TBevelCut value) {
    FBevelOuter = value;
    update();
}
void TCustomModule::SetBevelWidth(int value) {
    // A negative width is stored as 0, which draws no bevel.
    FBevelWidth = std::max(0, value);
    update();
}

// A position from a stream need not lie on the panel's grid. It is snapped after the base class
// has finished; a module whose parent is not a snapping wire panel stays where it is.
void TCustomModule::Loaded() {
    TComponent::Loaded();
    QPoint p = pos();
    SnapToPanel(p);
    move(p);
}

// Only removals matter here. The pointers are cleared so that nothing later reaches a freed
// component, and a connector that goes takes its wires off the panel with it. That last step needs
// the module to be on its panel still.
void TCustomModule::Notification(TComponent *component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove)
        return;
    // The label has more than one base class, so it is compared as a TComponent, the type in which
    // the notification names it.
    if (FTitleLabel && component == static_cast<TComponent *>(FTitleLabel))
        FTitleLabel = nullptr;
    if (component == FAncestor)
        FAncestor = nullptr;
    if (auto *c = dynamic_cast<TConnector *>(component))
        if (TWirePanel *panel = NearestPanel())
            panel->RemoveWiresOf(c);
}

TWirePanel *TCustomModule::NearestPanel() const {
    return NearestWirePanel(this);
}

namespace {
// One coordinate onto a grid of that step, where a module may stand (what loading accepts): a grid
// point beyond either end is taken one step back. The nearest grid point, halves upward, on both
// sides of zero, so that a point on the grid stays where it is: a saved patch loads to the same
// places (RoundToMultiple truncates toward zero and moves -10 to 0 on a grid of 10). A step that a
// stream would refuse (below 1, or larger than MaxSnapStep) leaves the coordinate as it is.
int SnapCoordinate(int v, int step) {
    if (step <= 0 || step > MaxSnapStep)
        return v;
    // The sum is formed in 64 bits, so adding half a step cannot overflow. Clamping first means
    // that rounding can pass a limit by less than one step, which the single correction below
    // makes good.
    const std::int64_t shifted = std::int64_t(std::clamp(v, MinModulePosition, MaxModulePosition)) + step / 2;
    std::int64_t q = shifted / step;
    // Division in C++ cuts toward zero, so a negative quotient with a remainder goes one down.
    // With a step of 10, -14 becomes -9 after adding 5, the quotient 0 is lowered to -1, and the
    // result is -10. For -15 the division is exact and also gives -10.
    if (shifted % step != 0 && shifted < 0)
        --q; // floor
    std::int64_t snapped = q * step;
    if (snapped > MaxModulePosition)
        snapped -= step;
    else if (snapped < MinModulePosition)
        snapped += step;
    return static_cast<int>(snapped);
}
} // namespace

// Only the direct parent counts, and the two axes may have different steps. The point is changed
// in place, or left alone when there is no snapping.
void TCustomModule::SnapToPanel(QPoint &p) const {
    auto *panel = dynamic_cast<TWirePanel *>(parentWidget());
    if (!panel || !panel->SnapActive())
        return;
    p = QPoint(SnapCoordinate(p.x(), panel->SnapX()), SnapCoordinate(p.y(), panel->SnapY()));
}

// ParentChange arrives when the new parent is already set. The search goes through all levels of
// children, so a jack inside a nested container is found too. The event still goes on to QWidget.
bool TCustomModule::event(QEvent *event) {
    // Placed elsewhere: its jacks keep no wire on the panel they left.
    if (event->type() == QEvent::ParentChange)
        for (TConnector *c : findChildren<TConnector *>())
            c->FollowPanel();
    return QWidget::event(event);
}

void TCustomModule::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(FColor));
    // Bevels of the panel: outer, then inner, each BevelWidth wide.
    QRect r = rect();
    // Each step shrinks r by one pixel on every side, so the inner bevel starts where the outer
    // one ended. At 250 by 60 with a width of 1, the outer lines lie in columns 0 and 249 and the
    // inner ones in 1 and 248. bvSpace takes the room without drawing, and bvNone takes no room.
    const auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone)
            return;
        for (int i = 0; i < FBevelWidth; ++i) {
            if (cut != bvSpace) {
                const QColor light = cut == bvRaised ? QColor(Qt::white) : QColor(0x80, 0x80, 0x80);
                const QColor dark = cut == bvRaised ? QColor(0x80, 0x80, 0x80) : QColor(Qt::white);
                p.setPen(light);
                p.drawLine(r.topLeft(), r.topRight());
                p.drawLine(r.topLeft(), r.bottomLeft());
                p.setPen(dark);
                p.drawLine(r.bottomLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomRight());
            }
            r.adjust(1, 1, -1, -1);
        }
    };
    bevel(FBevelOuter);
    bevel(FBevelInner);
    // The skin is stretched to the rectangle. A module of 250 by 60 gets it at 247 by 57, in
    // columns 1 to 247 and rows 1 to 57, over anything an inner bevel drew there.
    if (FUseSkin && FSkin)
        p.drawPixmap(QRect(1, 1, width() - 3, height() - 3), *FSkin); // (1, 1, Width - 2, Height - 2)
}

// ---------------------------------------------------------------------------------------------
// Selection and dragging

void TCustomModule::SelectByClick(bool toggle) {
    if (toggle) {
        SetSelected(!FSelected);
    } else if (!FSelected) {
        // A plain click on a module that is already selected changes nothing, so a group can be
        // dragged by any of its members. Only a click on an unselected module makes it the sole
        // selection.
        DeselectOthers();
        SetSelected(true);
    }
    raise();
}

// Only modules with the same parent are touched; a selection on another panel stays.
void TCustomModule::DeselectOthers() {
    if (!parentWidget())
        return;
    for (QObject *o : parentWidget()->children())
        if (auto *m = dynamic_cast<TCustomModule *>(o); m && m != this)
            m->SetSelected(false);
}

// Drawing a second time with the same offset erases the outlines, which the drag and the drop rely
// on. Between the two calls the selection and the positions of the modules must not change.
void TCustomModule::DrawOutlines(QPoint offset) {
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    // The outlines are drawn in screen coordinates, so the clip is the parent's area mapped to the
    // screen. It keeps them inside the panel.
    const QRect clip(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    for (QObject *o : parent->children()) {
        auto *m = dynamic_cast<TCustomModule *>(o);
        if (!m || !m->FSelected || !m->parentWidget())
            continue;
        TScreenCanvas::DrawFocusRect(this, QRect(m->mapToGlobal(QPoint(0, 0)) + offset, m->size()), clip);
    }
}

void TCustomModule::mousePressEvent(QMouseEvent *event) {
    event->accept(); // the panel beneath must not start a band
    if (event->button() == Qt::LeftButton) {
        // With Control a press toggles this module and leaves the others as they are.
        SelectByClick(event->modifiers() & Qt::ControlModifier);
        FPressed = true;
        FMoved = false;
        // The start is kept in the module's own coordinates. That works because the module stays
        // in place during the drag and only outlines move.
        FDragStart = event->position().toPoint();
        FDragOffset = QPoint(0, 0);
    }
    lower(); // behind the wire layer and the other modules
}

void TCustomModule::mouseDoubleClickEvent(QMouseEvent *event) {
    // Qt sends the second press of a double-click as a press first: it has been handled.
    event->accept();
}

void TCustomModule::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (!FPressed)
        return;
    // The old outlines have to be erased before FDragOffset changes, since the offset tells where
    // they were drawn.
    if (FMoved)
        DrawOutlines(FDragOffset);
    FDragOffset = event->position().toPoint() - FDragStart;
    // Small movements during a click do not count as a drag. Once the distance has been passed the
    // drag stays on, even if the mouse returns to its start.
    if (!FMoved)
        FMoved = VectorLength(FDragOffset) > 8;
    if (FMoved) {
        // The press with Control may have just deselected this module. Dragging it with Control
        // held means copying it, so it joins the selection again before the outlines are drawn.
        if (event->modifiers() & Qt::ControlModifier)
            SetSelected(true);
        DrawOutlines(FDragOffset);
    }
}

void TCustomModule::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (!FPressed)
        return;
    if (isHidden() && Tag() != 0) {
        // A module made under the mouse by a palette: the palette's control gets the release.
        if (QWidget *target = FTagControl) {
            // The control gets a left release at its own top left corner, with no button still
            // down. The tag and the pointer are then cleared, so this happens once and later
            // releases are ordinary ones.
            QMouseEvent up(QEvent::MouseButtonRelease, QPointF(0, 0), target->mapToGlobal(QPointF(0, 0)),
                           Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &up);
        }
        SetTag(0);
        FTagControl = nullptr;
        show();
    }
    // The drag has ended before the drop begins, so a mouse move handled while an error is being
    // reported cannot go on with it.
    FPressed = false;
    if (FMoved) {
        // An exception must not pass through Qt's event handling, so a failed drop is reported
        // here.
        try {
            DropSelection(FDragOffset, event->modifiers() & Qt::ControlModifier);
        } catch (...) {
            ReportCurrentException();
        }
    }
    lower();
}

void TCustomModule::DropSelection(QPoint offset, bool copy) {
    // This comes first, while the same modules are selected and still stand where their outlines
    // were drawn from.
    DrawOutlines(FDragOffset); // erase
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    // The modules selected when the drop starts; copies made below are not visited.
    std::vector<QPointer<TCustomModule>> selected;
    for (QObject *o : parent->children())
        if (auto *m = dynamic_cast<TCustomModule *>(o); m && m->FSelected)
            selected.emplace_back(m);
    try {
        for (const QPointer<TCustomModule> &m : selected) {
            // The guarded pointer is null for a module that was deleted after the list was made.
            if (!m)
                continue;
            QPoint p(m->x() + offset.x(), m->y() + offset.y());
            SnapToPanel(p);
            if (copy) {
                // The original is deselected before it is copied. The selection moves to the
                // copies at the end, when they are found by their mark.
                m->SetSelected(false);
                TCustomModule *c = CloneModule(m, m->Owner(), m->parentWidget(), p);
                c->SetTag(CopyMark);
            } else {
                // A move only records where the module should go. ArrangeModules() then places it
                // together with all the others and resolves overlaps.
                m->FHomeLeft = p.x();
                m->FHomeTop = p.y();
            }
        }
        // After a move the recorded homes count. After copying, the homes are taken from the
        // present positions, because the copies were placed directly and have no home of their own
        // yet.
        ArrangeModules(!copy);
    } catch (...) {
        // No module keeps the mark when a copy fails half-way.
        for (QObject *o : parent->children())
            if (auto *m = dynamic_cast<TCustomModule *>(o); m && m->Tag() == CopyMark)
                m->SetTag(0);
        throw;
    }
    if (copy) {
        for (QObject *o : parent->children())
            if (auto *m = dynamic_cast<TCustomModule *>(o); m && m->Tag() == CopyMark) {
                m->SetTag(0);
                m->SetSelected(true);
            }
    }
}

void TCustomModule::ArrangeModules(bool useHome) {
    QWidget *parent = parentWidget();
    if (parent) {
        // The panel asked here is the one around the modules' parent. When its snapping is off,
        // the method ends without moving a module or updating a wire.
        if (auto *outer = dynamic_cast<TWirePanel *>(parent->parentWidget()); outer && !outer->SnapActive())
            return;
        std::vector<TCustomModule *> modules;
        for (QObject *o : parent->children())
            if (auto *m = dynamic_cast<TCustomModule *>(o))
                modules.push_back(m);
        for (TCustomModule *m : modules) {
            // Without useHome the present places become the homes. In both cases a home left of or
            // above the parent's corner is brought back to 0.
            if (!useHome) {
                m->FHomeLeft = m->x();
                m->FHomeTop = m->y();
            }
            m->FHomeLeft = std::max(0, m->FHomeLeft);
            m->FHomeTop = std::max(0, m->FHomeTop);
        }
        // Sorting by left edge and then by top puts each column together from top to bottom. The
        // loop below relies on this order, and the tab order follows it.
        std::sort(modules.begin(), modules.end(), [](const TCustomModule *a, const TCustomModule *b) {
            return a->FHomeLeft != b->FHomeLeft ? a->FHomeLeft < b->FHomeLeft : a->FHomeTop < b->FHomeTop;
        });
        int maxX = 0, colBottom = 0;
        for (std::size_t i = 0; i < modules.size(); ++i) {
            TCustomModule *m = modules[i];
            m->FTabOrder = static_cast<int>(i);
            if (i > 0)
                QWidget::setTabOrder(modules[i - 1], m);
            // Modules with the same left edge form a column, and a larger left edge starts the
            // next one at the top.
            if (m->FHomeLeft > maxX) {
                maxX = m->FHomeLeft;
                colBottom = 0; // a new column
            }
            // A module that would overlap the one above is pushed down to its lower edge, while
            // gaps are kept. With heights of 60, homes at (0, 0), (0, 40) and (250, 10) end up at
            // (0, 0), (0, 60) and (250, 10).
            if (m->FHomeTop < colBottom)
                m->FHomeTop = colBottom;
            colBottom = m->FHomeTop + m->height();
            m->setGeometry(m->FHomeLeft, m->FHomeTop, m->width(), m->height());
        }
        // Once the modules have their final places, the panel is fitted to them, the scroll area
        // brings this module into view, and the wires are updated last.
        if (auto *panel = dynamic_cast<TWirePanel *>(parent))
            panel->FitToModules();
        if (auto *area = qobject_cast<QScrollArea *>(TWirePanel::ScrollingContainerOf(parent)))
            area->ensureWidgetVisible(this, 0, 0);
    }
    if (TWirePanel *panel = NearestPanel())
        panel->UpdateWires();
}

// ---------------------------------------------------------------------------------------------
// Copies

void TCustomModule::AdoptChildren(TComponent *root, QWidget *container) {
    // A container that is not a component cannot own anything, so its children stay as they are.
    TComponent *owner = AsComponent(container);
    if (!owner)
        return;
    for (QObject *o : container->children()) {
        TComponent *c = AsComponent(o);
        // Children that the root owns already are left alone, and their own children are not
        // visited.
        if (!c || !c->Widget() || c->Owner() == root)
            continue;
        // The child leaves its former owner before the container takes it, so it is never in two
        // owners' lists.
        if (c->Owner())
            c->Owner()->RemoveComponent(c);
        owner->InsertComponent(c);
        if (!c->Widget()->children().isEmpty())
            AdoptChildren(root, c->Widget());
    }
}

namespace {
TCustomModule::TRenamingAll *Renaming = nullptr; // the innermost one alive

// n when the case-folded name is the case-folded series name followed by n written as the series
// writes it (no sign, no leading zero) and n is below candidates; otherwise -1.
int NumberInSeries(const QString &foldedName, const QString &foldedSeries, int candidates) {
    // With the series "knob" and 20 candidates, "knob12" gives 12, while "knob", "knob012" and
    // "knob20" give -1.
    if (foldedName.size() <= foldedSeries.size() || !foldedName.startsWith(foldedSeries))
        return -1;
    const QStringView digits = QStringView(foldedName).mid(foldedSeries.size());
    // Ten digits fit easily into 64 bits, so the loop below cannot overflow. A single 0 is
    // allowed, since the series starts there.
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == u'0'))
        return -1;
    qint64 n = 0;
    for (const QChar ch : digits) {
        if (ch < u'0' || ch > u'9')
            return -1;
        n = n * 10 + (ch.unicode() - u'0');
    }
    return n < candidates ? static_cast<int>(n) : -1;
}
} // namespace

TCustomModule::TRenamingAll::TRenamingAll(const TComponent *owner)
    : FOwner(owner), FCandidates(owner ? owner->ComponentCount() : 0), FOuter(Renaming) {
    // The objects form a stack through FOuter. They have to be destroyed in the reverse order of
    // their making, or Renaming would point to one that is gone.
    Renaming = this;
}

TCustomModule::TRenamingAll::~TRenamingAll() {
    Renaming = FOuter;
}

// Keeps the sets of free numbers true after a rename without reading all names again. Only series
// already asked for have a set; others are built from the current names when first needed. The old
// number is released before the new one is taken, so a rename to the same number leaves it taken.
void TCustomModule::TRenamingAll::Renamed(const QString &oldName, const QString &newName) {
    const QString oldKey = oldName.toCaseFolded(), newKey = newName.toCaseFolded();
    for (auto &[series, free] : FFree) {
        if (const int n = NumberInSeries(oldKey, series, FCandidates); n >= 0)
            free.insert(n);
        if (const int n = NumberInSeries(newKey, series, FCandidates); n >= 0)
            free.erase(n);
    }
}

// The free numbers of a series are worked out once, from all names of the owner, and later calls
// just take the lowest. The number is not reserved: the same name comes back until Renamed()
// reports it as used. An empty string means that none is free.
QString TCustomModule::TRenamingAll::FreeName(const QString &className, int candidates) {
    if (candidates != FCandidates)
        return QString();
    const QString base = className.mid(1);
    const QString series = base.toCaseFolded();
    auto it = FFree.find(series);
    if (it == FFree.end()) {
        std::set<int> free;
        // The numbers arrive in rising order, so inserting with the end as a hint takes constant
        // time for each.
        for (int n = 0; n < FCandidates; ++n)
            free.insert(free.end(), n);
        for (const TComponent *c : FOwner->ComponentList())
            if (const int n = NumberInSeries(c->Name().toCaseFolded(), series, FCandidates); n >= 0)
                free.erase(n);
        it = FFree.emplace(series, std::move(free)).first;
    }
    return it->second.empty() ? QString() : QStringLiteral("%1%2").arg(base).arg(*it->second.begin());
}

// Gives the lowest free name of the class's series: when the owner holds Module0 and Module2, a
// TModule gets "Module1". The result is empty when every candidate is taken.
QString TCustomModule::FreeNameIn(const TComponent *owner, const QString &className, int candidates) {
    if (!owner)
        return QString();
    // The prepared sets apply only to the same owner and the same number of candidates. Any other
    // request searches the owner name by name.
    if (Renaming && Renaming->Owner() == owner && candidates == Renaming->Candidates())
        return Renaming->FreeName(className, candidates);
    const QString base = className.mid(1);
    for (int n = 0; n < candidates; ++n) {
        const QString candidate = QStringLiteral("%1%2").arg(base).arg(n);
        if (!owner->FindComponent(candidate))
            return candidate;
    }
    return QString();
}

// There are as many candidates as components, this one included, so they can all be taken: an
// owner holding just Module0 and Module1 leaves none, and the result is empty.
QString TCustomModule::UniqueName() const {
    return Owner() ? FreeNameIn(Owner(), ClassName(), Owner()->ComponentCount()) : QString();
}

TCustomModule *TCustomModule::CloneModule(TCustomModule *m, TComponent *owner, QWidget *parent, QPoint p) {
    // This changes the original too: children without the right owner are given one before the
    // module is written to the tree.
    AdoptChildren(m, m);
    const TObjectNode tree = WriteComponent(*m);
    // The stream carries m's name, which the owner holds already: the copy takes the first free
    // name of its class's series (one more candidate than the owner holds, so there always is one).
    TReadOptions options;
    options.RootName = owner ? FreeNameIn(owner, m->ClassName(), owner->ComponentCount() + 1) : QString();
    TComponent *read = ReadComponent(tree, owner, parent, options);
    auto *copy = dynamic_cast<TCustomModule *>(read);
    if (!copy) {
        // The component read is freed before the exception, as nobody else would get hold of it.
        read->Free();
        throw EComponentError(QStringLiteral("The copy of %1 is not a module").arg(m->Name()));
    }
    // The stream carries the original's position, so the wanted one is set afterwards.
    copy->move(p);
    // Qt keeps a child hidden when it joins a parent that is already on screen. The copy is
    // therefore shown, unless reading it has explicitly shown or hidden it.
    if (parent && !copy->testAttribute(Qt::WA_WState_ExplicitShowHide))
        copy->show();
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Definitions

TCustomModule *TCustomModule::CreateFromFile(const TComponentClass &cls, TComponent *owner, QWidget *parent,
                                             int tag, const QString &fileName, QWidget *tagControl) {
    TComponent *made = cls.Create();
    auto *m = dynamic_cast<TCustomModule *>(made);
    if (!m) {
        made->Free();
        throw EComponentError(QStringLiteral("%1 is not a module class").arg(cls.Name()));
    }
    try {
        // The definition is read while the module has neither owner nor parent, so a failure here
        // leaves both untouched. The tag and its control are set last.
        m->LoadDefinition(fileName);
        if (owner)
            owner->InsertComponent(m);
        m->setParent(parent);
        m->SetTag(tag);
        m->SetTagControl(tagControl);
    } catch (...) {
        m->Free(); // nothing half-built stays
        throw;
    }
    return m;
}

// Returns the whole content or throws EFOpenError with a reason; it never returns a shortened
// file. The kind of file and its size are checked on the open descriptor, so they belong to the
// very file that is read, even if the name is given to another meanwhile.
QByteArray ReadRegularFile(const QString &fileName, const QString &what, qint64 maxBytes) {
    const auto fail = [&](const QString &why) {
        return EFOpenError(QStringLiteral("Cannot open the %1 \"%2\": %3").arg(what, fileName, why));
    };
    const QByteArray path = QFile::encodeName(fileName);
    // Without waiting: opening a FIFO for reading would wait for a writer.
    const int fd = path.isEmpty() ? -1 : ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw fail(path.isEmpty() ? QStringLiteral("no file name") : QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw fail(S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder") : QStringLiteral("not a regular file"));
    }
    QFile file;
    // With AutoCloseHandle the QFile closes the descriptor once it has been opened. Before that,
    // each way out has to close it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw fail(file.errorString());
    }
    if (st.st_size > maxBytes)
        throw fail(QStringLiteral("larger than %1 bytes").arg(maxBytes));
    // One byte more than allowed is requested, because the file may have grown since its size was
    // taken. With a limit of 1000, reading 1001 bytes shows that it is too large.
    QByteArray content = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw fail(file.errorString());
    if (content.size() > maxBytes)
        throw fail(QStringLiteral("larger than %1 bytes").arg(maxBytes));
    return content;
}

void TCustomModule::LoadDefinition(const QString &fileName) {
    LoadClassChain(ReadRegularFile(fileName, QStringLiteral("module library"), MaxPatchFileBytes), ClassType());
}

void TCustomModule::LoadClassChain(const QByteArray &library, const TComponentClass &cls) {
    // From the most general class below TModule down to cls; TModule itself loads its own section.
    std::vector<const TComponentClass *> chain{&cls};
    for (const TComponentClass *c = cls.Parent(); c; c = c->Parent()) {
        // The walk ends at TModule or TCustomModule, whose sections a derived class does not load,
        // and at a parent that is no module class. The last condition holds at once when cls is
        // TModule itself.
        if (c == &TModule::StaticClass() || c == &TCustomModule::StaticClass() ||
            !c->InheritsFrom(TCustomModule::StaticClass()) || chain.back() == &TModule::StaticClass())
            break;
        chain.push_back(c);
    }
    // The chain was collected from cls upward, so it is walked backward. For a class B derived
    // from A, the section of A is loaded first and that of B can then replace its values.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        LoadClassSection(library, **it);
}

namespace {
// Line number (1-based) of a byte offset; CR LF, LF and CR alone each end a line.
int LineOf(const QByteArray &text, qsizetype offset) {
    int line = 1;
    for (qsizetype i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    }
    return line;
}

// The object text from start to the end line that closes it (or the rest of the text when no
// end closes it: the reader then reports what is missing).
QByteArray SectionAt(const QByteArray &text, qsizetype start) {
    int depth = 0;
    qsizetype i = start;
    while (i < text.size()) {
        qsizetype eol = i;
        while (eol < text.size() && text[eol] != '\r' && text[eol] != '\n')
            ++eol;
        // Case and indentation do not matter for finding the section's end. The line is only a
        // lowered copy; the returned text is cut from the original.
        const QByteArray line = text.mid(i, eol - i).trimmed().toLower();
        // Nested objects raise the depth, so an inner end lowers it from 2 to 1 and the search
        // goes on until the outer one reaches 0.
        if (line.startsWith("object ") || line.startsWith("inherited ") || line.startsWith("inline "))
            ++depth;
        else if (line == "end" && --depth <= 0)
            return text.mid(start, eol - start);
        i = eol;
        if (i < text.size() && text[i] == '\r')
            ++i;
        if (i < text.size() && text[i] == '\n')
            ++i;
    }
    return text.mid(start);
}

template <class E> [[noreturn]] void Rethrow(const E &e, int lineOffset) {
    throw E(e.Message(), e.Line() > 0 ? e.Line() + lineOffset : 0, e.Column());
}
} // namespace

namespace {
// The sections of one library text, each read once: every module of a class in a load, and the
// loads that follow while the library text stays the same, share the tree of its section.
struct TLibrarySections {
    QByteArray Text; // a copy of its own: compared by content, never by address
    struct TSection {
        bool Found = false;
        TObjectNode Tree;
        int LineOffset = 0;
    };
    std::map<QString, TSection> Sections;
};

// The returned reference stays valid until a call with a different library text empties the cache.
// Adding further classes does not disturb it, because a map does not move its entries.
const TLibrarySections::TSection &LibrarySection(const QByteArray &text, const QString &className) {
    static TLibrarySections cache;
    // Comparing the sizes first spares the comparison of the contents when the lengths already
    // differ.
    if (cache.Text.size() != text.size() || cache.Text != text) {
        cache.Text = QByteArray(text.constData(), text.size());
        cache.Sections.clear();
    }
    if (const auto it = cache.Sections.find(className); it != cache.Sections.end())
        return it->second;
    TLibrarySections::TSection section;
    QBuffer buffer(&cache.Text); // the search reads a stream
    buffer.open(QIODevice::ReadOnly);
    const QByteArray header = "object " + className.toUtf8();
    for (;;) {
        // The search goes on from the buffer's position. After a match that is only the start of a
        // longer class name, it resumes one byte further on.
        const qint64 at = FindTextInStream(&buffer, header);
        if (at < 0)
            break; // no section for this class
        // The header is the whole line: a longer class name that starts the same does not match.
        // A Linux editor ends it with LF, others with CR LF.
        const qint64 after = at + header.size();
        if (after < text.size() && (text[after] == '\r' || text[after] == '\n')) {
            section.LineOffset = LineOf(text, at) - 1;
            try {
                section.Tree = ObjectTextToTree(SectionAt(text, at));
            } catch (const EParserError &e) {
                Rethrow(e, section.LineOffset); // not kept: every load reports it
            }
            section.Found = true;
            break;
        }
        buffer.seek(at + 1);
    }
    // A class without a section is remembered too, with Found still false, so the text is not
    // searched for it again.
    return cache.Sections.emplace(className, std::move(section)).first->second;
}
} // namespace

void TCustomModule::LoadClassSection(const QByteArray &library, const TComponentClass &cls) {
    const TLibrarySections::TSection &section = LibrarySection(library, cls.Name());
    // A missing section is no error: the class simply adds nothing to what its ancestors loaded.
    if (!section.Found)
        return;
    // The tree was parsed from the section alone, so errors found while reading it into the module
    // carry the section's line numbers and need the same correction as parse errors.
    try {
        ReadComponentInto(section.Tree, *this);
    } catch (const EParserError &e) {
        Rethrow(e, section.LineOffset);
    } catch (const EReadError &e) {
        Rethrow(e, section.LineOffset);
    }
}

// The whole dump is built in memory and written at once, so a single comparison of lengths finds
// an incomplete write, which is reported as an exception.
void TCustomModule::DumpText(QIODevice &file) const {
    QByteArray out;
    const auto line = [&out](const QString &s) { out += s.toUtf8() + "\r\n"; };
    line(QStringLiteral("TCustomModule"));
    line(QStringLiteral("  ClassName '%1'").arg(ClassName()));
    line(QStringLiteral("  Controls("));
    for (QObject *o : children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w)
            continue;
        // A child that is a plain widget is listed with its Qt object name and Qt class name.
        const TComponent *c = AsComponent(w);
        // Both values go into one arg() call, which replaces them in a single pass, so a name
        // containing %2 is printed as it is.
        line(QStringLiteral("  '%1': %2")
                 .arg(c ? c->Name() : w->objectName(),
                      c ? c->ClassName() : QString::fromLatin1(w->metaObject()->className())));
    }
    line(QStringLiteral("  )"));
    line(QStringLiteral("  Components("));
    // These are the components the module owns, while the list above holds its child widgets. A
    // control can appear in both.
    for (const TComponent *c : ComponentList())
        line(QStringLiteral("  '%1': %2").arg(c->Name(), c->ClassName()));
    line(QStringLiteral("  )"));
    if (FTitleLabel) {
        line(QStringLiteral("  TitleLabel : '%1' '%2'").arg(FTitleLabel->Name(), FTitleLabel->Caption()));
    }
    line(QStringLiteral("End"));
    if (file.write(out) != out.size())
        throw EInOutError(QStringLiteral("I/O error writing the module dump: %1").arg(file.errorString()));
}
