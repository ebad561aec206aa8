// SPDX-License-Identifier: GPL-3.0-or-later
#include "Labels.h"

#include "Module.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The names stand in the order of the enumerators in Labels.h and must stay in step with them:
// taCenter has the value 2 and its name is the third.
const QStringList AlignNames = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"};
const QStringList AlignmentNames = {"taLeftJustify", "taRightJustify", "taCenter"};
const QStringList LayoutNames = {"tlTop", "tlCenter", "tlBottom"};
// Anchors is a set of bits in this order, so bit 0 is akLeft and bit 1 is akTop. The label's
// starting value 3 is therefore the same set as the published default.
const QStringList AnchorNames = {"akLeft", "akTop", "akRight", "akBottom"};
const QStringList FontStyleNames = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

// "Small Fonts" where it exists, else a small sans at the same size.
QFont SmallFont(const QString &family, int points) {
    QFont f(family);
    f.setPointSize(points);
    // Without an exact match the wanted family still leads the list, so FontName() keeps reporting
    // the requested name while the text is drawn with a substitute.
    if (!QFontInfo(f).exactMatch()) {
        f.setFamilies({family, QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
        f.setStyleHint(QFont::SansSerif);
    }
    return f;
}
} // namespace

KORVANE_DEFINE_CLASS(TTextLabel, TControlClass(), [](TPropertyTable &t) {
    t.Enum("Align", &TTextLabel::Align, &TTextLabel::SetAlign, AlignNames, Default(TValue::Ident("alNone")));
    t.Enum("Alignment", &TTextLabel::Alignment, &TTextLabel::SetAlignment, AlignmentNames,
           Default(TValue::Ident("taLeftJustify")));
    t.SetOf("Anchors", &TTextLabel::Anchors, &TTextLabel::SetAnchors, AnchorNames,
            Default(TValue::Set({"akLeft", "akTop"})));
    t.Bool("AutoSize", &TTextLabel::AutoSize, &TTextLabel::SetAutoSize, Default(TValue::Boolean(true)));
    t.Ignore("BiDiMode");
    t.String("Caption", &TTextLabel::Caption, &TTextLabel::SetCaption, Default(TValue::String({})));
    t.Color("Color", &TTextLabel::Color, &TTextLabel::SetColor, Default(TValue::Ident("clWindow")));
    for (const char *n : {"Constraints", "DragCursor", "DragKind", "DragMode"})
        t.Ignore(n);
    t.Bool("Enabled", &TTextLabel::Enabled, &TTextLabel::SetEnabled, Default(TValue::Boolean(true)));
    t.Ignore("FocusControl");
    // The font as its parts; the label asks for "Small Fonts" at 7 points.
    t.Ignore("Font.Charset");
    t.Color("Font.Color", &TTextLabel::FontColor, &TTextLabel::SetFontColor,
            Default(TValue::Ident("clWindowText")));
    // This property is only taken in. The font keeps its size in points, so the getter has no
    // height to give and returns an empty value.
    t.Custom(
        "Font.Height", [](const TComponent &) { return TValue(); },
        [](TComponent &c, const TValue &v) {
            // Pixels at 96 dots per inch, negative for the character height.
            const int h = TPropertyTable::ToInt(v);
            // Adding 48, half of 96, rounds to the nearest point: a height of -9 gives (648 + 48)
            // / 96 = 7 and -11 gives (792 + 48) / 96 = 8. A height of 0 would give 0, which is
            // raised to 1.
            dynamic_cast<TTextLabel &>(c).SetFontSize(std::max(1, (std::abs(h) * 72 + 48) / 96));
        },
        Never());
    t.String("Font.Name", &TTextLabel::FontName, &TTextLabel::SetFontName,
             Default(TValue::String("Small Fonts")));
    t.Ignore("Font.Pitch");
    t.Int("Font.Size", &TTextLabel::FontSize, &TTextLabel::SetFontSize, Default(TValue::Integer(7)));
    t.SetOf("Font.Style", &TTextLabel::FontStyle, &TTextLabel::SetFontStyle, FontStyleNames);
    for (const char *n : {"ParentBiDiMode", "ParentColor", "ParentFont", "ParentShowHint", "PopupMenu"})
        t.Ignore(n);
    t.Bool("ShowAccelChar", &TTextLabel::ShowAccelChar, &TTextLabel::SetShowAccelChar,
           Default(TValue::Boolean(true)));
    t.Bool("ShowHint", &TTextLabel::ShowHint, &TTextLabel::SetShowHint, Default(TValue::Boolean(false)));
    t.Bool("Transparent", &TTextLabel::Transparent, &TTextLabel::SetTransparent);
    t.Enum("Layout", &TTextLabel::Layout, &TTextLabel::SetLayout, LayoutNames,
           Default(TValue::Ident("tlTop")));
    t.Bool("Visible", &TTextLabel::Visible, &TTextLabel::SetVisible, Default(TValue::Boolean(true)));
    t.Bool("WordWrap", &TTextLabel::WordWrap, &TTextLabel::SetWordWrap, Default(TValue::Boolean(false)));
})

KORVANE_DEFINE_CLASS(TEditLabel, TTextLabel::StaticClass(), [](TPropertyTable &) {})

// The editor publishes what an edit box of ours carries: its bounds and its text.
KORVANE_DEFINE_CLASS(TLabelEditor, TCustomControlClass(), [](TPropertyTable &t) {
    t.Custom(
        "Text",
        [](const TComponent &c) { return TValue::String(dynamic_cast<const TLabelEditor &>(c).text()); },
        [](TComponent &c, const TValue &v) {
            dynamic_cast<TLabelEditor &>(c).setText(TPropertyTable::ToString(v));
        },
        Default(TValue::String({})));
    // The default is false because the constructor hides the editor, and it stays hidden until
    // BeginEdit() shows it.
    t.Custom(
        "Visible", [](const TComponent &c) { return TValue::Boolean(ControlVisible(*c.Widget())); },
        [](TComponent &c, const TValue &v) { c.Widget()->setVisible(TPropertyTable::ToBool(v)); },
        Default(TValue::Boolean(false)));
})

KORVANE_DEFINE_CLASS(TBox, TControlClass(), [](TPropertyTable &t) {
    t.Bool("Enabled", &TBox::Enabled, &TBox::SetEnabled, Default(TValue::Boolean(false)));
    // The shape names follow the order of TBevelShape, as the two style names follow TBevelStyle.
    t.Enum("Shape", &TBox::Shape, &TBox::SetShape,
           {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"},
           Default(TValue::Ident("bsBox")));
    t.Enum("Style", &TBox::Style, &TBox::SetStyle, {"bsLowered", "bsRaised"},
           Default(TValue::Ident("bsLowered")));
})

// ---------------------------------------------------------------------------------------------
// TTextLabel

TTextLabel::TTextLabel(QWidget *parent) : QWidget(parent), TComponent(this) {
    setFont(SmallFont(QStringLiteral("Small Fonts"), 7));
    // This is a starting size only. AutoSize begins switched on, so the AdjustBounds() call at the
    // end of the constructor measures the empty caption and resizes the label again.
    resize(65, 17);
    SetEnabled(false);
    SetTransparent(true);
    AdjustBounds();
}

// The text is stored before AdjustBounds(), which measures FCaption. The update() is needed as
// well, because a new caption of the same size causes no resize and so would cause no repaint.
void TTextLabel::SetCaption(const QString &caption) {
    if (caption == FCaption)
        return;
    FCaption = caption;
    AdjustBounds();
    update();
}

// The value is only kept for the property table; setting it moves and resizes nothing.
void TTextLabel::SetAlign(TAlign value) {
    FAlign = value;
}

// Alignment places the text inside the label when it is painted and plays no part in measuring, so
// a repaint is enough.
void TTextLabel::SetAlignment(TAlignment value) {
    FAlignment = value;
    update();
}

// Switching it on fits the label to its text at once. Switching it off leaves the present size,
// because AdjustBounds() then returns immediately.
void TTextLabel::SetAutoSize(bool value) {
    FAutoSize = value;
    AdjustBounds();
}

// The colour shows only while the label is not transparent.
void TTextLabel::SetColor(TColor value) {
    FColor = value;
    update();
}

// QWidget::setEnabled() is not called, so Qt's own enabled state stays as it is. Only the mouse
// attribute follows the value: with it set, Qt hands mouse events to whatever lies under the
// label.
void TTextLabel::SetEnabled(bool value) {
    FEnabled = value;
    setAttribute(Qt::WA_TransparentForMouseEvents, !value);
}

void TTextLabel::SetTransparent(bool value) {
    FTransparent = value;
    update();
}

void TTextLabel::SetLayout(TTextLayout value) {
    FLayout = value;
    update();
}

// Wrapping changes which dimension AutoSize controls: with it the width stays and the height
// follows the text, without it both follow the text.
void TTextLabel::SetWordWrap(bool value) {
    FWordWrap = value;
    AdjustBounds();
    update();
}

// The font is built anew from family and size, so bold, italic, underline and strike-out are lost
// here. Set the name first and the style after it. A font sized in pixels reports a point size of
// -1, in which case 7 is used.
void TTextLabel::SetFontName(const QString &name) {
    setFont(SmallFont(name, FontSize() > 0 ? FontSize() : 7));
    AdjustBounds();
}

// Working on a copy of the present font keeps its family and style. The clamp is needed because
// QFont refuses point sizes of zero or less.
void TTextLabel::SetFontSize(int points) {
    QFont f = font();
    f.setPointSize(std::clamp(points, 1, 1000));
    setFont(f);
    AdjustBounds();
}

void TTextLabel::SetFontColor(TColor value) {
    FFontColor = value;
    update();
}

// Each style takes the bit numbered by its TFontStyle value: bold and underline together give 1 +
// 4 = 5. SetFontStyle() reads the same bits back.
unsigned TTextLabel::FontStyle() const {
    const QFont f = font();
    return (f.bold() ? 1u << fsBold : 0) | (f.italic() ? 1u << fsItalic : 0) |
           (f.underline() ? 1u << fsUnderline : 0) | (f.strikeOut() ? 1u << fsStrikeOut : 0);
}

// The bits are the complete style, not an addition to it: a style whose bit is missing is switched
// off. Bold text can be wider, hence the new measurement.
void TTextLabel::SetFontStyle(unsigned bits) {
    QFont f = font();
    f.setBold(bits & (1u << fsBold));
    f.setItalic(bits & (1u << fsItalic));
    f.setUnderline(bits & (1u << fsUnderline));
    f.setStrikeOut(bits & (1u << fsStrikeOut));
    setFont(f);
    AdjustBounds();
}

// Without a painter the text is only measured. Both uses pass through here with the same font and
// direction, so that AutoSize reserves the room that painting needs.
QRect TTextLabel::DoDrawText(QPainter *painter, QRect rect, int flags) const {
    // Plain text: Qt draws an ampersand as it is unless told to show mnemonics, so the
    // accelerator switch never changes what is drawn.
    if (layoutDirection() == Qt::RightToLeft)
        flags |= Qt::TextForceRightToLeft;
    if (!painter) {
        return QFontMetrics(font()).boundingRect(rect, flags, FCaption);
    }
    painter->setFont(font());
    painter->setPen(ColorToQColor(FFontColor));
    QRect bounds;
    painter->drawText(rect, flags, FCaption, &bounds);
    return bounds;
}

void TTextLabel::AdjustBounds() {
    if (!FAutoSize)
        return;
    const int flags = FWordWrap ? Qt::TextWordWrap : Qt::TextSingleLine;
    // Unwrapped text is measured in a rectangle far wider than a caption, so nothing limits it.
    // Wrapped text is measured against the present width, which then stays as it is.
    const QRect r = DoDrawText(nullptr, QRect(0, 0, FWordWrap ? width() : 100000, 100000), flags);
    // An empty caption has no text height, so the font's line height is used and the label does
    // not collapse to nothing.
    const int h = FCaption.isEmpty() ? QFontMetrics(font()).height() : r.height();
    resize(FWordWrap ? width() : r.width(), h);
}

void TTextLabel::paintEvent(QPaintEvent *) {
    ++FPaintCount;
    QPainter p(this);
    // A transparent label paints no background, so its parent shows through between the letters.
    if (!FTransparent)
        p.fillRect(rect(), ColorToQColor(FColor));
    int flags = FWordWrap ? Qt::TextWordWrap : Qt::TextSingleLine;
    // One horizontal and one vertical flag join the wrapping flag: taCenter with tlBottom gives
    // AlignHCenter and AlignBottom.
    flags |= FAlignment == taCenter         ? Qt::AlignHCenter
             : FAlignment == taRightJustify ? Qt::AlignRight
                                            : Qt::AlignLeft;
    flags |= FLayout == tlCenter ? Qt::AlignVCenter : FLayout == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
    DoDrawText(&p, rect(), flags);
}

// ---------------------------------------------------------------------------------------------
// TEditLabel

TEditLabel::TEditLabel(QWidget *parent) : TTextLabel(parent) {
    // AutoSize goes off before the resize, so later captions do not change the width of 75. The
    // height is still the line height that the base constructor measured.
    SetAutoSize(false);
    resize(75, height());
    // The base constructor has switched the mouse off. Without this line the double-click that
    // starts an edit would never reach the label.
    SetEnabled(true);
}

// Only a left double-click edits. Every other press, move and release goes on to the control
// beneath, so that a module's title is a grip like the rest of its title strip: a press and drag
// on the title text selects and moves the module.
void TEditLabel::mousePressEvent(QMouseEvent *event) {
    // Qt offers an ignored mouse event to the parent widget with the position mapped into it, so a
    // module measures its drag in its own coordinates.
    event->ignore();
}

// The event is accepted before the button is checked, so a double-click with another button ends
// here too and does not reach the module.
void TEditLabel::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    CreateLabelEditor()->BeginEdit(this);
}

void TEditLabel::mouseReleaseEvent(QMouseEvent *event) {
    event->ignore();
}

void TEditLabel::mouseMoveEvent(QMouseEvent *event) {
    event->ignore();
}

// ---------------------------------------------------------------------------------------------
// TLabelEditor

namespace {
// The pointer clears itself when the editor is deleted. BeginEdit() places the editor on a label's
// parent, and Qt deletes it along with that parent.
QPointer<TLabelEditor> TheLabelEditor;
}

TLabelEditor *LabelEditor() {
    return TheLabelEditor;
}

TLabelEditor *CreateLabelEditor() {
    // A deleted editor (it went with the parent it was placed on) is made anew.
    if (!TheLabelEditor)
        TheLabelEditor = Create<TLabelEditor>(Application(), nullptr);
    return TheLabelEditor;
}

TLabelEditor::TLabelEditor(QWidget *parent) : QLineEdit(parent), TComponent(this) {
    resize(121, sizeHint().height());
    // Hiding it explicitly keeps Qt from showing the editor together with its parent.
    setVisible(false);
    move(1, 1);
}

// A null label only makes the editor forget its label; it neither shows nor hides the editor.
void TLabelEditor::BeginEdit(TEditLabel *label) {
    FEditedLabel = label;
    if (!label)
        return;
    if (parentWidget() != label->parentWidget()) {
        // Qt hides a widget that changes its parent and puts it at (0, 0), so the position is set
        // again here and the editor is shown again below.
        setParent(label->parentWidget());
        move(1, 1);
    }
    setText(label->Caption());
    setVisible(true);
    // The editor has to lie above its siblings to be seen, and it needs the focus both for typing
    // and for focusOutEvent() to end the edit.
    raise();
    setFocus(Qt::OtherFocusReason);
}

void TLabelEditor::CommitEdit() {
    if (FEditedLabel) {
        // The caption is set directly because not every edit label is a module's title. For one
        // that is, SetTitle() finds the caption already equal and changes only the stored title.
        FEditedLabel->SetCaption(text());
        // A module's title label edits the module's title, which is what a patch stores.
        if (auto *m = dynamic_cast<TCustomModule *>(FEditedLabel->parentWidget());
            m && m->TitleLabel() == FEditedLabel)
            m->SetTitle(text());
    }
    setVisible(false);
}

void TLabelEditor::keyPressEvent(QKeyEvent *event) {
    // The keypad modifier is not tested, so Enter on the keypad counts as plain. With Shift,
    // Control or Alt, or while a mouse button is down, the key goes to the line edit as usual.
    const bool plain =
        (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0 &&
        QApplication::mouseButtons() == Qt::NoButton;
    const int key = event->key();
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
        event->accept(); // consumed: Escape commits exactly as Enter does
        CommitEdit();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// This is the way to leave the editor without changing the label. It takes the place of the line
// edit's own double-click, which selects a word.
void TLabelEditor::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
    setVisible(false); // without copying the text
}

void TLabelEditor::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    // Hiding the editor takes the focus away from it as well. Without this test that loss of focus
    // would commit the text, even after the double-click that is meant to drop it.
    if (!isVisible())
        return;
    // To another control of the same window: commit; the whole window lost the focus: only hide.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        setVisible(false);
    else
        CommitEdit();
}

// ---------------------------------------------------------------------------------------------
// TBox

TBox::TBox(QWidget *parent) : QWidget(parent), TComponent(this) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    resize(50, 50);
}

void TBox::SetShape(TBevelShape value) {
    FShape = value;
    update();
}

void TBox::SetStyle(TBevelStyle value) {
    FStyle = value;
    update();
}

void TBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QPalette pal = palette();
    QColor c1 = pal.color(QPalette::Dark), c2 = pal.color(QPalette::Light);
    // Lowered means dark above and to the left with light below and to the right; raised is the
    // same drawing with the two colours swapped.
    if (FStyle == bsRaised)
        std::swap(c1, c2);
    const int w = width(), h = height();
    // Both end points belong to a line, and QRect's right() is left + width - 1, so a box 50 wide
    // draws in columns 0 to 49. The second colour is drawn last and takes the bottom left and top
    // right corners.
    auto frame = [&](QRect r, QColor topLeft, QColor bottomRight) {
        p.setPen(topLeft);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        p.setPen(bottomRight);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    };
    switch (FShape) {
    case bsBox:
        frame(QRect(0, 0, w, h), c1, c2);
        break;
    case bsFrame:
        // Two one-coloured frames, one pixel apart, look like a groove or a ridge. In a box of 50
        // by 50 the first covers 0 to 48 and the second 1 to 49, so both stay inside the widget.
        frame(QRect(0, 0, w - 1, h - 1), c1, c1);
        frame(QRect(1, 1, w - 1, h - 1), c2, c2);
        break;
    case bsTopLine:
        p.setPen(c1);
        p.drawLine(0, 0, w - 1, 0);
        p.setPen(c2);
        p.drawLine(0, 1, w - 1, 1);
        break;
    case bsBottomLine:
        p.setPen(c1);
        // The pair of lines uses the last two rows, 48 and 49 at a height of 50. The first colour
        // is always the upper or left line, as for the other edges.
        p.drawLine(0, h - 2, w - 1, h - 2);
        p.setPen(c2);
        p.drawLine(0, h - 1, w - 1, h - 1);
        break;
    case bsLeftLine:
        p.setPen(c1);
        p.drawLine(0, 0, 0, h - 1);
        p.setPen(c2);
        p.drawLine(1, 0, 1, h - 1);
        break;
    case bsRightLine:
        p.setPen(c1);
        p.drawLine(w - 2, 0, w - 2, h - 1);
        p.setPen(c2);
        p.drawLine(w - 1, 0, w - 1, h - 1);
        break;
    // A spacer takes up its room and draws nothing.
    case bsSpacer:
        break;
    }
}
