// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Module panels: TCustomModule carries a module's jacks, knobs and labels on a wire panel. The
// user selects modules by clicking (Ctrl toggles), drags the selection with dotted outlines and
// drops it as a move or, with Ctrl, as a copy; after each drop the panel's modules are arranged in
// columns. TModule is the published class that patches and module libraries name.
//
// A module's definition comes from a module library: a text file in the component text form with
// one section per module class, headed "object TClassName" on a line of its own.

#include "ClassRegistry.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <map>
#include <set>
#include <stdexcept>

class QIODevice;
class TEditLabel;
class TWirePanel;

// A Tag that marks fresh copies during a copy-drop.
constexpr int CopyMark = 0xEFFEFA;

// A file that cannot be opened.
class EFOpenError : public std::runtime_error {
public:
    explicit EFOpenError(const QString &text) : std::runtime_error(text.toStdString()) {}
};
// A file that cannot be written.
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// Reads a whole file of at most maxBytes. Opening never waits (a FIFO would wait for a writer):
// anything but a regular file is refused, as is a larger one. Throws EFOpenError naming the file;
// `what` names it in the text ("patch", "module library").
QByteArray ReadRegularFile(const QString &fileName, const QString &what, qint64 maxBytes);
// Largest patch file or module library that is read.
constexpr qint64 MaxPatchFileBytes = 64 * 1024 * 1024;

// The positions a module may take (what a stream's Left and Top accept) and the largest snap step.
constexpr int MinModulePosition = -(1 << 30), MaxModulePosition = 1 << 30;
constexpr int MaxSnapStep = 1 << 20;

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TCustomModule : public QWidget, public TComponent {
    Q_OBJECT
    KORVANE_COMPONENT(TCustomModule)
public:
    explicit TCustomModule(QWidget *parent = nullptr);
    ~TCustomModule() override;

    QPoint DragStart() const { return FDragStart; }
    QPoint DragOffset() const { return FDragOffset; }
    bool Pressed() const { return FPressed; }
    bool Moved() const { return FMoved; }
    bool Selected() const { return FSelected; }
    void SetSelected(bool value);
    int HomeLeft() const { return FHomeLeft; }
    void SetHomeLeft(int value) { FHomeLeft = value; }
    int HomeTop() const { return FHomeTop; }
    void SetHomeTop(int value) { FHomeTop = value; }
    // The label that shows Title. Not owned; cleared when it goes.
    TEditLabel *TitleLabel() const { return FTitleLabel; }
    void SetTitleLabel(TEditLabel *label);
    // The class name without its first character until a title is set ("Module" for TModule).
    QString Title() const;
    void SetTitle(const QString &value);
    bool UseSkin() const { return FUseSkin; }
    void SetUseSkin(bool value);
    TCustomModule *Ancestor() const { return FAncestor; }
    void SetAncestor(TCustomModule *value);
    bool GeneratesCode() const { return FGeneratesCode; }
    void SetGeneratesCode(bool value) { FGeneratesCode = value; }
    bool GeneratesResource() const { return FGeneratesResource; }
    void SetGeneratesResource(bool value) { FGeneratesResource = value; }
    const QPixmap *Skin() const { return FSkin; }
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int value) { FTabOrder = value; }

    // The control that gets the release when a hidden module (made under the mouse by a palette)
    // is released; held guarded, beside the Tag that announces it.
    QWidget *TagControl() const { return FTagControl; }
    void SetTagControl(QWidget *control) { FTagControl = control; }

    // Naming and definitions.
    virtual QString UniqueName() const;
    virtual void ChooseSkin();
    // Makes a module of class cls, loads its definition from fileName, then gives it to owner and
    // parent with Tag tag. A module that fails half-way is destroyed and the error propagates.
    static TCustomModule *CreateFromFile(const TComponentClass &cls, TComponent *owner, QWidget *parent,
                                         int tag, const QString &fileName, QWidget *tagControl = nullptr);
    void LoadDefinition(const QString &fileName);
    void LoadClassChain(const QByteArray &library, const TComponentClass &cls);
    void LoadClassSection(const QByteArray &library, const TComponentClass &cls);
    virtual void DumpText(QIODevice &file) const;

    // Selection, dragging, dropping.
    void SelectByClick(bool toggle);
    void DeselectOthers();
    void DrawOutlines(QPoint offset);
    void DropSelection(QPoint offset, bool copy);
    void ArrangeModules(bool useHome);
    void SnapToPanel(QPoint &p) const;
    static TCustomModule *CloneModule(TCustomModule *m, TComponent *owner, QWidget *parent, QPoint p);
    static void AdoptChildren(TComponent *root, QWidget *container);
    // The first name of the series <class without T>0, 1, ... that owner does not hold.
    static QString FreeNameIn(const TComponent *owner, const QString &className, int candidates);
    // While one lives, FreeNameIn answers for owner from sets of the free numbers of each series,
    // kept up to date through Renamed: renaming every module of a panel in a row then costs about
    // as much as the modules, instead of a walk through each series' taken names for each module.
    class TRenamingAll {
    public:
        explicit TRenamingAll(const TComponent *owner);
        ~TRenamingAll();
        TRenamingAll(const TRenamingAll &) = delete;
        TRenamingAll &operator=(const TRenamingAll &) = delete;
        void Renamed(const QString &oldName, const QString &newName); // a component of owner's
        QString FreeName(const QString &className, int candidates); // empty when none is free
        const TComponent *Owner() const { return FOwner; }
        int Candidates() const { return FCandidates; }

    private:
        const TComponent *FOwner;
        int FCandidates;
        std::map<QString, std::set<int>> FFree; // by case-folded series name, made when first asked
        TRenamingAll *FOuter;
    };

    void Loaded() override;
    void Notification(TComponent *component, TOperation operation) override;
    // A module hears of its own parts and of what it refers to, not of every other module.
    bool HearsOthers() const override { return false; }

    // Panel looks of the published class.
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut value);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut value);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    TWirePanel *NearestPanel() const;
    void ShowTitleSelection();

    QPoint FDragStart;
    QPoint FDragOffset;
    bool FPressed = false;
    bool FSelected = false;
    bool FMoved = false;
    int FHomeLeft = 0;
    int FHomeTop = 0;
    TEditLabel *FTitleLabel = nullptr;
    QString FTitle;
    bool FTitleAssigned = false;
    const QPixmap *FSkin = nullptr;
    TCustomModule *FAncestor = nullptr;
    bool FGeneratesCode = true;
    bool FGeneratesResource = true;
    bool FUseSkin = true;
    int FTabOrder = -1;
    QPointer<QWidget> FTagControl;
    TColor FColor = clBtnFace;
    TBevelCut FBevelInner = bvNone;
    TBevelCut FBevelOuter = bvRaised;
    int FBevelWidth = 1;
};

class TModule : public TCustomModule {
    Q_OBJECT
    KORVANE_COMPONENT(TModule)
public:
    explicit TModule(QWidget *parent = nullptr);
};
