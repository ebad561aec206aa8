// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The playground's window: one wire box to place modules in, wire them and save and load
// patches, with undo and redo of every change made to the patch.

#include "PatchUndo.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <functional>

class QAction;
class QUndoStack;
class TWireBox;
class TWirePanel;

// The View settings that a patch carries and that new patches start with.
struct TViewSettings {
    bool Curved = true;
    int Thickness = 1;
    bool Snap = true;
    bool operator==(const TViewSettings &) const = default;
};

class TKitWindow : public QMainWindow {
    Q_OBJECT
public:
    // settingsFile keeps the View settings between runs; "" for the usual place.
    explicit TKitWindow(QWidget *parent = nullptr, const QString &settingsFile = QString());
    ~TKitWindow() override;

    // korvane-kit.ini in the user's configuration folder when the program is installed, beside
    // the program otherwise.
    static QString DefaultSettingsFile();

    TWireBox *Box() const { return FBox; }
    TWirePanel *Panel() const;
    QUndoStack *UndoStack() const { return FUndo; }

    // Loads a patch; shows what went wrong and keeps the window as it was. True when loaded.
    bool OpenPatch(const QString &fileName);
    bool SavePatch(const QString &fileName);
    // Adds a module of that class at the next free place; nullptr (and a message) on failure.
    class TCustomModule *AddModule(const QString &className);
    // Deletes the selected wire when there is one, else the selected modules.
    void DeleteSelected();
    void SelectAll();
    // Removes one wire, as an undoable step.
    void DeleteWire(const QString &wireKey, const QString &text);
    bool Modified();
    // Asks whether to save unsaved changes; false when the user cancels.
    bool MayDiscard();
    // Turns what the user changed since the last step into a step. Runs by itself after each
    // gesture; public so that callers can be sure nothing is pending.
    void Checkpoint();

    // Dialog hooks (tests replace them): a file name to open / save to ("" = cancelled), the
    // answer to "save changes?" and where errors are shown.
    std::function<QString()> AskOpenName;
    std::function<QString()> AskSaveName;
    std::function<int()> AskSaveChanges; // QMessageBox::Save, Discard or Cancel
    std::function<void(const QString &)> ShowError;

    // The menu of the jack last right-clicked and the help box last opened (while they show).
    QMenu *JackMenu() const { return FJackMenu; }
    QMessageBox *HelpBox() const { return FHelpBox; }

    QAction *ActionNew, *ActionOpen, *ActionSave, *ActionSaveAs, *ActionQuit;
    QAction *ActionUndo, *ActionRedo, *ActionDelete, *ActionSelectAll, *ActionCurved, *ActionSnap;
    QAction *ActionThickness[3];
    QAction *ActionHowToWire, *ActionAbout;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TViewSettings View() const;
    void SetView(const TViewSettings &view);
    void ShowView();
    void SaveViewDefaults();
    void MarkSaved();
    void UpdateTitle();
    void Rebase();
    void CheckpointSoon();
    void PushStep(std::unique_ptr<TPatchStep> step);
    void ShowJackMenu(TConnector *jack, QPoint globalPos);
    void ShowHelp(const QString &title, const QString &text);
    void New();
    void Open();
    bool Save();
    bool SaveAs();
    TViewSettings ViewDefaults() const;

    TWireBox *FBox;
    QUndoStack *FUndo;
    QString FSettingsFile;
    TViewSettings FSavedView;
    TPatchState FBase; // the patch as the last step left it
    bool FCheckDue = false;
    int FKeyRun = 1;         // numbers runs of key presses (0 is none); a press of the mouse ends one
    bool FKeyOnKnob = false; // the pending change came from a key, a step button or the wheel on a knob
    QPointer<QWidget> FLastWheelKnob; // where the last wheel notch went, and when
    QElapsedTimer FLastWheel;
    QPointer<QMenu> FJackMenu;
    QPointer<QMessageBox> FHelpBox;
};
