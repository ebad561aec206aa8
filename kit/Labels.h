// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decorations for module faces: small labels, labels edited in place with the one shared editor,
// and bevel boxes. Labels and boxes made in code are disabled where they are only decoration, so
// presses on them reach the module beneath.

#include "ClassRegistry.h"
#include "Component.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A label in a tiny font. Its text is drawn as it is (an ampersand never underlines the next
// character) and always in the font's own colour, so a disabled label looks like an enabled one.
class TTextLabel : public QWidget, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TTextLabel)
public:
    explicit TTextLabel(QWidget *parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &caption);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    unsigned Anchors() const { return FAnchors; } // bits: akLeft, akTop, akRight, akBottom
    void SetAnchors(unsigned value) { FAnchors = value; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value); // a disabled label lets the mouse through
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool value) { FShowAccelChar = value; } // kept, but never changes the drawing
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value) { FShowHint = value; }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout value);
    bool Visible() const { return ControlVisible(*this); }
    void SetVisible(bool value) { setVisible(value); }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);

    QString FontName() const { return font().family(); }
    void SetFontName(const QString &name);
    int FontSize() const { return font().pointSize(); }
    void SetFontSize(int points);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor value);
    unsigned FontStyle() const;
    void SetFontStyle(unsigned bits);

    // The label's own text drawing, used for painting and for measuring (AutoSize).
    QRect DoDrawText(QPainter *painter, QRect rect, int flags) const;
    int PaintCount() const { return FPaintCount; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void AdjustBounds();

private:
    QString FCaption;
    TAlign FAlign = alNone;
    TAlignment FAlignment = taLeftJustify;
    unsigned FAnchors = 3; // akLeft, akTop
    bool FAutoSize = true;
    TColor FColor = clWindow;
    bool FEnabled = true;
    bool FShowAccelChar = true;
    bool FShowHint = false;
    bool FTransparent = false;
    TTextLayout FLayout = tlTop;
    bool FWordWrap = false;
    TColor FFontColor = clWindowText;
    int FPaintCount = 0;
};

// A label whose caption the user edits in place by double-clicking it. Other presses go on to the
// control beneath (a module's title text is a grip for dragging the module).
class TEditLabel : public TTextLabel {
    Q_OBJECT
    KORVANE_COMPONENT(TEditLabel)
public:
    explicit TEditLabel(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};

// The one edit box that edits every edit label. It is shown at (1, 1) of the edited label's
// parent, not over the label.
class TLabelEditor : public QLineEdit, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TLabelEditor)
public:
    explicit TLabelEditor(QWidget *parent = nullptr);

    // Guarded: the label may go while it is being edited (its module deleted, a patch loaded).
    TEditLabel *EditedLabel() const { return FEditedLabel; }
    void BeginEdit(TEditLabel *label);
    // Copies the text into the edited label (if there still is one) and hides the editor.
    void CommitEdit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QPointer<TEditLabel> FEditedLabel;
};

// The kit's single editor, owned by the application; nullptr until the first double-click on an
// edit label, and again after it was deleted with the parent it was placed on.
TLabelEditor *LabelEditor();
TLabelEditor *CreateLabelEditor(); // the editor, made now when there is none

// A bevel frame that never takes the mouse.
enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TBox : public QWidget, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TBox)
public:
    explicit TBox(QWidget *parent = nullptr);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; } // kept, but a box takes no mouse either way
    TBevelShape Shape() const { return FShape; }
    void SetShape(TBevelShape value);
    TBevelStyle Style() const { return FStyle; }
    void SetStyle(TBevelStyle value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool FEnabled = false;
    TBevelShape FShape = bsBox;
    TBevelStyle FStyle = bsLowered;
};
