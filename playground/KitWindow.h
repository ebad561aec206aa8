// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The playground's window: one wire box to place modules in, wire them and save and load
// patches.

#include <QMainWindow>

#include <functional>

class QAction;
class QTimer;
class TWireBox;
class TWirePanel;

class TKitWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TKitWindow(QWidget *parent = nullptr);

    TWireBox *Box() const { return FBox; }
    TWirePanel *Panel() const;

    // Loads a patch; shows what went wrong and keeps the window as it was. True when loaded.
    bool OpenPatch(const QString &fileName);
    bool SavePatch(const QString &fileName);
    // Adds a module of that class at the next free place; nullptr (and a message) on failure.
    class TCustomModule *AddModule(const QString &className);
    void DeleteSelected();
    void SelectAll();
    bool Modified() const;
    // Asks whether to save unsaved changes; false when the user cancels.
    bool MayDiscard();

    // Dialog hooks (tests replace them): a file name to open / save to ("" = cancelled), the
    // answer to "save changes?" and where errors are shown.
    std::function<QString()> AskOpenName;
    std::function<QString()> AskSaveName;
    std::function<int()> AskSaveChanges; // QMessageBox::Save, Discard or Cancel
    std::function<void(const QString &)> ShowError;

    QAction *ActionNew, *ActionOpen, *ActionSave, *ActionSaveAs, *ActionQuit;
    QAction *ActionDelete, *ActionSelectAll, *ActionCurved, *ActionSnap;
    QAction *ActionThickness[3];

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString Snapshot() const;
    void MarkSaved();
    void UpdateTitle();
    void New();
    void Open();
    bool Save();
    bool SaveAs();

    TWireBox *FBox;
    QString FSavedSnapshot;
    QTimer *FWatch;
};
