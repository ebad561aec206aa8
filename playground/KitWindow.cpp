// SPDX-License-Identifier: GPL-3.0-or-later
#include "KitWindow.h"

#include "ComponentStream.h"
#include "Connector.h"
#include "ExampleModules.h"
#include "IniFile.h"
#include "InstallLayout.h"
#include "Knob.h"
#include "Labels.h"
#include "Module.h"
#include "PatchStream.h"
#include "WireBox.h"
#include "WireOverlay.h"
#include "WirePanel.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>

namespace {
// Runs the patch editor's window around one wire box. Changes made directly on the panel become
// undo steps when Checkpoint compares the panel with FBase, the patch as the last step left it.
// Commands build their own step, after a Checkpoint has put pending changes into an earlier one.
// An application-wide event filter watches input on the panel and decides when to compare. Whether
// the patch counts as modified depends on the undo stack's clean mark and, separately, on the View
// settings.
const QString PatchFilter = QStringLiteral("Patches (*.pch);;All files (*)");
const QString ViewSection = QStringLiteral("View");

struct TLibraryEntry {
    const TComponentClass *Class;
    // The module's own title, or the class name without its first letter when no module could be
    // created.
    QString Title;
};

// The classes the module library has a section for, in registration order, with the titles
// their modules get from it.
std::vector<TLibraryEntry> LibraryClasses() {
    std::vector<TLibraryEntry> result;
    QString text;
    try {
        text = QString::fromUtf8(
            ReadRegularFile(ModuleLibraryFile(), QStringLiteral("module library"), MaxPatchFileBytes));
    } catch (const EFOpenError &) {
        return result; // no module to offer; adding one reports why
    }
    for (const TComponentClass *c : RegisteredClasses()) {
        // A module is created from each class that passes, so abstract classes and those outside
        // the TCustomModule chain must drop out here.
        if (c->Abstract() || !c->InheritsFrom(TCustomModule::StaticClass()))
            continue;
        // The header must fill a line from its first column: for TLfo, "object TLfo" matches with
        // either line ending, but an indented one or "object TLfoX" does not.
        const QRegularExpression header(QStringLiteral("(^|\\n)object %1\\r?\\n").arg(c->Name()),
                                        QRegularExpression::CaseInsensitiveOption);
        if (!header.match(text).hasMatch())
            continue;
        // Fallback title: TLfo gives "Lfo".
        QString title = c->Name().mid(1);
        try {
            // A throwaway module, created outside the panel just to read its title and freed at
            // once.
            TCustomModule *m = TCustomModule::CreateFromFile(*c, nullptr, nullptr, 0, ModuleLibraryFile());
            title = m->Title();
            m->Free();
        } catch (const std::exception &) {
            // Adding one shows what is wrong with its section.
        }
        // Reached after a failed creation too, so a class with a faulty section still gets its
        // menu entry.
        result.push_back({c, title});
    }
    return result;
}

// Menu texts with an accelerator each: the first letter of the text that no earlier entry took.
QStringList WithAccelerators(const QStringList &texts) {
    QString taken;
    QStringList out;
    for (const QString &t : texts) {
        QString text = t;
        for (int i = 0; i < t.size(); ++i) {
            // Compared in lower case, so "O" and "o" count as one letter. With o taken by
            // "Oscillator", "Output" goes on to u and becomes "O&utput". A text whose letters and
            // digits are all taken stays without an accelerator.
            const QChar c = t[i].toLower();
            if (c.isLetterOrNumber() && !taken.contains(c)) {
                taken += c;
                text = t.left(i) + QLatin1Char('&') + t.mid(i);
                break;
            }
        }
        out << text;
    }
    return out;
}

} // namespace

// The order of construction matters: the actions use the box and the undo stack, SetView needs the
// finished View actions, and the first Rebase and MarkSaved come last so that the starting state
// counts as saved.
TKitWindow::TKitWindow(QWidget *parent, const QString &settingsFile)
    : QMainWindow(parent), FSettingsFile(settingsFile.isEmpty() ? DefaultSettingsFile() : settingsFile) {
    FBox = Create<TWireBox>(nullptr, nullptr);
    FBox->setObjectName(QStringLiteral("WireBox"));
    // The main window owns its central widget from here on, so the destructor does not delete the
    // box.
    setCentralWidget(FBox);
    resize(800, 500);
    FUndo = new QUndoStack(this);

    AskOpenName = [this] {
        return QFileDialog::getOpenFileName(this, tr("Open patch"), QString(), PatchFilter);
    };
    AskSaveName = [this] {
        QString name = QFileDialog::getSaveFileName(this, tr("Save patch"), Panel()->FileName(), PatchFilter);
        // "lead" becomes "lead.pch"; a name that has a suffix, such as "lead.txt", is kept.
        if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".pch");
        return name;
    };
    AskSaveChanges = [this] {
        return QMessageBox::question(
            this, QCoreApplication::applicationName(), tr("The patch has unsaved changes. Save them?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    };
    ShowError = [this](const QString &text) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), text);
    };

    QMenu *file = menuBar()->addMenu(tr("&File"));
    ActionNew = file->addAction(tr("&New"), QKeySequence::New, this, &TKitWindow::New);
    ActionOpen = file->addAction(tr("&Open..."), QKeySequence::Open, this, &TKitWindow::Open);
    ActionSave = file->addAction(tr("&Save"), QKeySequence::Save, this, [this] { Save(); });
    // The standard key for Save As is empty on a plain X desktop.
    ActionSaveAs = file->addAction(tr("Save &As..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this,
                                   [this] { SaveAs(); });
    file->addSeparator();
    // Goes through closeEvent, so quitting asks about unsaved changes too.
    ActionQuit = file->addAction(tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    // Whatever the user did last becomes a step before the menu names or undoes it.
    connect(edit, &QMenu::aboutToShow, this, &TKitWindow::Checkpoint);
    ActionUndo = FUndo->createUndoAction(this, tr("&Undo"));
    ActionUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ActionRedo = FUndo->createRedoAction(this, tr("&Redo"));
    ActionRedo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // Undo and redo act on a patch with nothing pending.
    for (QAction *a : {ActionUndo, ActionRedo}) {
        // Cuts the stack's own connection to the action. Left in place, one trigger would undo or
        // redo twice, once directly and once through the handlers below.
        disconnect(a, &QAction::triggered, nullptr, nullptr);
        edit->addAction(a);
    }
    connect(ActionUndo, &QAction::triggered, this, [this] {
        Checkpoint();
        FUndo->undo();
    });
    connect(ActionRedo, &QAction::triggered, this, [this] {
        // When this finds a pending change, pushing its step drops the steps that could be redone,
        // and the redo that follows has nothing to do.
        Checkpoint();
        FUndo->redo();
    });
    edit->addSeparator();
    ActionDelete = edit->addAction(tr("&Delete"), QKeySequence::Delete, this, &TKitWindow::DeleteSelected);
    ActionSelectAll =
        edit->addAction(tr("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A), this, &TKitWindow::SelectAll);

    QMenu *modules = menuBar()->addMenu(tr("&Module"));
    const std::vector<TLibraryEntry> library = LibraryClasses();
    QStringList titles;
    for (const TLibraryEntry &e : library)
        titles << e.Title;
    // The order is kept, so titles and library still pair up by index in the loop.
    titles = WithAccelerators(titles);
    for (std::size_t i = 0; i < library.size(); ++i) {
        // Captured by value below, because library is gone by the time the action is triggered.
        const QString name = library[i].Class->Name();
        QAction *a =
            modules->addAction(titles[static_cast<qsizetype>(i)], this, [this, name] { AddModule(name); });
        a->setObjectName(QStringLiteral("Add") + name);
    }

    QMenu *view = menuBar()->addMenu(tr("&View"));
    ActionCurved = view->addAction(tr("&Curved Wires"));
    ActionCurved->setCheckable(true);
    // Listens to triggered, not toggled: ShowView's setChecked calls emit no triggered, so showing
    // a loaded patch's settings does not save them as the user's defaults.
    connect(ActionCurved, &QAction::triggered, this, [this](bool on) {
        FBox->SetCurvedLines(on);
        SaveViewDefaults();
    });
    QMenu *thickness = view->addMenu(tr("Wire &Thickness"));
    auto *group = new QActionGroup(this);
    for (int i = 0; i < 3; ++i) {
        // Index 0 is labelled 1 and sets thickness 1, up to index 2 for thickness 3. The group is
        // exclusive, so choosing one unchecks the others.
        ActionThickness[i] = thickness->addAction(QStringLiteral("&%1").arg(i + 1));
        ActionThickness[i]->setCheckable(true);
        group->addAction(ActionThickness[i]);
        connect(ActionThickness[i], &QAction::triggered, this, [this, i] {
            FBox->SetWireThickness(i + 1);
            SaveViewDefaults();
        });
    }
    ActionSnap = view->addAction(tr("&Snap to Grid"));
    ActionSnap->setCheckable(true);
    connect(ActionSnap, &QAction::triggered, this, [this](bool on) {
        FBox->SetSnapActive(on);
        SaveViewDefaults();
    });

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    ActionHowToWire = help->addAction(tr("&How to Wire"), this, [this] {
        ShowHelp(tr("How to wire"),
                 tr("<p><b>Drag</b> from one jack to another to connect them.</p>"
                    "<p><b>Double-click and drag</b> from a jack to move all of its wires to another "
                    "jack; let go over empty space to remove them.</p>"
                    "<p><b>Click a wire</b> to select it, then press Delete to remove it. A jack's "
                    "context menu (right button) lists its wires to disconnect one.</p>"
                    "<p><b>Drag a module</b> by its face or title to move it; hold <b>Ctrl</b> while "
                    "dragging to copy it.</p>"
                    "<p><b>Double-click a title</b> to rename the module.</p>"
                    "<p>Every change can be undone (Ctrl+Z) and redone (Ctrl+Shift+Z).</p>"));
    });
    ActionAbout = help->addAction(tr("&About korvane-kit"), this, [this] {
        ShowHelp(tr("About korvane-kit"),
                 tr("<p><b>korvane-kit</b> %1</p><p>A small patch editor on Korvane's component kit: "
                    "modules, jacks, wires and patch files.</p><p>License: GNU GPL version 3 or later.</p>")
                     .arg(QCoreApplication::applicationVersion().toHtmlEscaped()));
    });

    SetView(ViewDefaults());

    // Undo and redo change the panel as well. Without a new base, the next Checkpoint would take
    // an undone change for a fresh edit and push it as a step.
    connect(FUndo, &QUndoStack::indexChanged, this, [this] {
        Rebase();
        UpdateTitle();
    });
    connect(FUndo, &QUndoStack::cleanChanged, this, &TKitWindow::UpdateTitle);
    // Installed on the application because knobs, jacks and modules receive their input
    // themselves; eventFilter sorts out what lies outside the panel.
    qApp->installEventFilter(this);
    Rebase();
    MarkSaved();
}

TKitWindow::~TKitWindow() {
    // Events sent while the window is torn down must not reach the filter, which asks the box for
    // its panel.
    qApp->removeEventFilter(this);
    disconnect(FUndo, nullptr, this, nullptr); // the stack clears itself after the box went
    // Both are guarded pointers that turn null once the widget has closed and deleted itself, and
    // deleting null does nothing.
    delete FJackMenu;
    delete FHelpBox;
}

QString TKitWindow::DefaultSettingsFile() {
    return WritableFilesFolder(QCoreApplication::applicationDirPath()) + QStringLiteral("korvane-kit.ini");
}

TWirePanel *TKitWindow::Panel() const {
    return FBox->WirePanel();
}

// ---------------------------------------------------------------------------------------------
// View settings

TViewSettings TKitWindow::View() const {
    return {FBox->CurvedLines(), FBox->WireThickness(), FBox->SnapActive()};
}

void TKitWindow::SetView(const TViewSettings &view) {
    FBox->SetCurvedLines(view.Curved);
    FBox->SetWireThickness(view.Thickness);
    FBox->SetSnapActive(view.Snap);
    ShowView();
}

// Brings the menu's check marks in line with the box, which holds the current settings. Needed
// wherever they change by other means than the menu.
void TKitWindow::ShowView() {
    const TViewSettings v = View();
    ActionCurved->setChecked(v.Curved);
    for (int i = 0; i < 3; ++i)
        ActionThickness[i]->setChecked(v.Thickness == i + 1);
    ActionSnap->setChecked(v.Snap);
    UpdateTitle();
}

void TKitWindow::SaveViewDefaults() {
    // All three settings are written, including those the user did not just change, so a choice
    // that came with a loaded patch becomes a default as well.
    const TViewSettings v = View();
    TIniFile ini(FSettingsFile);
    ini.WriteInteger(ViewSection, QStringLiteral("CurvedWires"), v.Curved ? 1 : 0);
    ini.WriteInteger(ViewSection, QStringLiteral("WireThickness"), v.Thickness);
    ini.WriteInteger(ViewSection, QStringLiteral("SnapToGrid"), v.Snap ? 1 : 0);
    try {
        ini.UpdateFile();
    } catch (const std::exception &e) {
        // The setting still holds for this session.
        qWarning("korvane-kit: %s", e.what());
    }
    // The settings belong to the patch, so the change may set the modified mark, and going back to
    // the saved value may clear it.
    UpdateTitle();
}

// ---------------------------------------------------------------------------------------------
// Steps

void TKitWindow::Rebase() {
    FBase = CapturePatch(*Panel());
}

void TKitWindow::Checkpoint() {
    // Also calls off a check that CheckpointSoon has queued, since its timer looks at this flag.
    FCheckDue = false;
    // Taken and cleared before the early return, so that a key press that changed nothing cannot
    // mark a later mouse edit as part of a key run.
    const bool keyOnKnob = FKeyOnKnob;
    FKeyOnKnob = false;
    const TPatchState now = CapturePatch(*Panel());
    std::unique_ptr<TPatchStep> step = StepBetween(Panel(), FBase, now);
    if (!step) {
        if (now.Modules != FBase.Modules || now.Wires != FBase.Wires)
            FBase = now; // modules went by other ways than the window's: start from here
        return;
    }
    // A run number goes on a step with exactly one changed value and no moved or added modules or
    // changed wires. Two arrow presses on a knob thus give two steps with the same KeyRun; other
    // steps keep the number they were made with.
    if (keyOnKnob && step->ValuesAfter.size() == 1 && step->PlacesAfter.isEmpty() && step->Added.empty() &&
        step->WiresAdded.isEmpty() && step->WiresRemoved.isEmpty())
        step->KeyRun = FKeyRun;
    PushStep(std::move(step));
}

void TKitWindow::CheckpointSoon() {
    // After the event has done its work.
    if (FCheckDue)
        return;
    FCheckDue = true;
    // A zero timer fires when control is back in the event loop, after the widget has handled the
    // event seen by the filter. The filter runs before the widget, so comparing at once would miss
    // the change.
    QTimer::singleShot(0, this, [this] {
        if (FCheckDue)
            Checkpoint();
    });
}

void TKitWindow::PushStep(std::unique_ptr<TPatchStep> step) {
    // The stack takes ownership and may delete the step while merging it, so the step must not be
    // used after this line.
    FUndo->push(step.release()); // runs the step unless it is done already; Rebase follows
    Rebase();
    UpdateTitle();
}

// Observes the input on the panel and passes it on; the one event it swallows is the context menu
// of a jack.
bool TKitWindow::eventFilter(QObject *watched, QEvent *event) {
    auto *widget = qobject_cast<QWidget *>(watched);
    TWirePanel *panel = widget ? Panel() : nullptr;
    // Lets through whatever is neither the panel nor inside it, such as menus and dialogs.
    if (!panel || (widget != panel && !panel->isAncestorOf(widget)))
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Has to come before FKeyOnKnob is set below, because Checkpoint clears that flag.
        if (FCheckDue)
            Checkpoint(); // what came before is a step of its own
        // Clicks on a knob's step buttons go on its run of steps, as its keys do.
        if (qobject_cast<TClicker *>(widget))
            FKeyOnKnob = true;
        else
            ++FKeyRun;
        if (widget != panel) // a press on a module or a jack leaves the wire picked on the panel
            if (TWireOverlay *overlay = panel->Overlay())
                overlay->SetSelectedWire(-1);
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::FocusOut:
        CheckpointSoon();
        break;
    // Up, Up on a knob stay in one run; a key pressed on another widget in the panel raises
    // FKeyRun, and later presses on the knob belong to a new run.
    case QEvent::KeyPress:
        if (qobject_cast<TKnob *>(widget))
            FKeyOnKnob = true;
        else
            ++FKeyRun;
        CheckpointSoon();
        break;
    case QEvent::Wheel:
        // Notches on a focused knob less than half a second apart are one step.
        if (auto *knob = qobject_cast<TKnob *>(widget); knob && knob->hasFocus()) {
            if (FLastWheelKnob != knob || !FLastWheel.isValid() || FLastWheel.elapsed() >= 500)
                ++FKeyRun;
            FLastWheelKnob = knob;
            // Restarted at each notch, so the limit applies to the gap and not to the whole turn:
            // notches at 0, 300 and 700 ms have gaps of 300 and 400 ms and share a run. One at
            // 1200 ms starts the next.
            FLastWheel.start();
            FKeyOnKnob = true;
            CheckpointSoon();
        }
        break;
    case QEvent::ContextMenu:
        if (auto *jack = dynamic_cast<TConnector *>(widget)) {
            ShowJackMenu(jack, static_cast<QContextMenuEvent *>(event)->globalPos());
            // Keeps the event from the jack and its parents, which would otherwise handle the same
            // click.
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TKitWindow::DeleteWire(const QString &wireKey, const QString &text) {
    Checkpoint();
    auto step = std::make_unique<TPatchStep>(Panel(), text);
    // The wire is still there at this point. The step is not marked Done, so pushing it does the
    // removal.
    step->WiresRemoved << wireKey;
    PushStep(std::move(step));
}

void TKitWindow::ShowJackMenu(TConnector *jack, QPoint globalPos) {
    Checkpoint();
    // At most one jack menu exists at a time; the pointer is null if the last one has already
    // closed.
    delete FJackMenu;
    FJackMenu = new QMenu(this);
    FJackMenu->setAttribute(Qt::WA_DeleteOnClose);
    const QString path = JackPath(*jack);
    for (TConnector *other : jack->Connections()) {
        // A wire key is built from two paths, so a connection with a jack that has none gets no
        // entry.
        const QString otherPath = JackPath(*other);
        if (path.isEmpty() || otherPath.isEmpty())
            continue;
        const QString wire = WireKey(path, otherPath);
        const QString step =
            tr("Disconnect %1 - %2").arg(JackTitle(*Panel(), path), JackTitle(*Panel(), otherPath));
        // The entry keeps the key and the text, not the jacks, so it holds no pointer to a jack
        // that may be gone when it is chosen.
        FJackMenu->addAction(tr("Disconnect %1").arg(JackTitle(*Panel(), otherPath)), this,
                             [this, wire, step] { DeleteWire(wire, step); });
    }
    if (FJackMenu->isEmpty())
        FJackMenu->addAction(tr("No Wires"))->setEnabled(false);
    // Returns at once, unlike exec, so the event filter that led here is not held up while the
    // menu is open.
    FJackMenu->popup(globalPos);
}

void TKitWindow::ShowHelp(const QString &title, const QString &text) {
    delete FHelpBox;
    FHelpBox = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    FHelpBox->setTextFormat(Qt::RichText);
    FHelpBox->setAttribute(Qt::WA_DeleteOnClose);
    // The editor stays usable while the text is open.
    FHelpBox->setWindowModality(Qt::NonModal);
    FHelpBox->show();
}

// ---------------------------------------------------------------------------------------------
// The patch

bool TKitWindow::Modified() {
    // Asking can therefore push a step, which is why this is not a const method.
    Checkpoint();
    // With a clean stack, going from thickness 1 to 2 still counts as a change, and returning to 1
    // undoes it.
    return !FUndo->isClean() || View() != FSavedView;
}

void TKitWindow::MarkSaved() {
    // May call UpdateTitle through cleanChanged while FSavedView is still the old one; the call at
    // the end puts the title right.
    FUndo->setClean();
    FSavedView = View();
    UpdateTitle();
}

void TKitWindow::UpdateTitle() {
    const QString name = Panel()->FileName();
    // Qt shows its modified marker in place of [*] while windowModified is set.
    setWindowTitle(QStringLiteral("%1[*] - korvane-kit")
                       .arg(name.isEmpty() ? tr("Untitled") : QFileInfo(name).fileName()));
    // Repeats the test instead of calling Modified, whose Checkpoint can push a step and so come
    // back here.
    setWindowModified(!FUndo->isClean() || View() != FSavedView);
}

bool TKitWindow::MayDiscard() {
    if (!Modified())
        return true;
    switch (AskSaveChanges()) {
    case QMessageBox::Save:
        // False when the save failed or no name was chosen, so the caller then leaves the patch
        // alone.
        return Save();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

// The View settings this user chose last: the defaults of new patches.
TViewSettings TKitWindow::ViewDefaults() const {
    const TIniFile ini(FSettingsFile);
    TViewSettings defaults;
    defaults.Curved = ini.ReadInteger(ViewSection, QStringLiteral("CurvedWires"), 1) != 0;
    // The menu offers 1 to 3, so a stored 0 is read as 1 and a stored 7 as 3.
    defaults.Thickness = std::clamp(ini.ReadInteger(ViewSection, QStringLiteral("WireThickness"), 1), 1, 3);
    defaults.Snap = ini.ReadInteger(ViewSection, QStringLiteral("SnapToGrid"), 1) != 0;
    return defaults;
}

void TKitWindow::New() {
    if (!MayDiscard())
        return;
    Panel()->DeleteAllModules();
    // With no file name, the next Save asks for one.
    Panel()->SetFileName(QString());
    SetView(ViewDefaults());
    FUndo->clear();
    // Clearing a stack that is already empty reports no index change, so the base has to be taken
    // again here.
    Rebase();
    MarkSaved();
}

void TKitWindow::Open() {
    if (!MayDiscard())
        return;
    const QString name = AskOpenName();
    if (!name.isEmpty())
        OpenPatch(name);
}

bool TKitWindow::OpenPatch(const QString &fileName) {
    // Does not ask about unsaved changes, which Open does beforehand. A pending edit becomes a
    // step first, so it can still be undone if loading fails.
    Checkpoint();
    try {
        Panel()->LoadFromFile(fileName);
    } catch (const std::exception &e) {
        ShowError(tr("Cannot open %1:\n%2").arg(fileName, QString::fromUtf8(e.what())));
        UpdateTitle();
        return false;
    }
    // The steps describe the previous patch and cannot be applied to this one.
    FUndo->clear();
    Rebase();
    ShowView(); // the patch's own View settings
    MarkSaved();
    return true;
}

bool TKitWindow::SavePatch(const QString &fileName) {
    Checkpoint();
    // Saving gives the modules new names: the steps follow them.
    std::vector<std::pair<QPointer<QObject>, QString>> names;
    // The old names must be collected before saving. The guarded pointer turns null if its module
    // is deleted meanwhile, and the loop below then skips it.
    for (int i = 0; i < Panel()->ModuleCount(); ++i)
        names.emplace_back(Panel()->GetModule(i)->Self(), Panel()->GetModule(i)->Name());
    try {
        Panel()->SaveToFile(fileName);
    } catch (const std::exception &e) {
        ShowError(tr("Cannot save %1:\n%2").arg(fileName, QString::fromUtf8(e.what())));
        return false;
    }
    QHash<QString, QString> renamed;
    bool changed = false;
    for (const auto &[object, old] : names)
        if (auto *m = dynamic_cast<TCustomModule *>(object.data())) {
            // Unchanged names go in as well, so the map covers each module that is still there; a
            // module renamed from A to B gives A -> B.
            renamed.insert(old, m->Name());
            changed = changed || m->Name() != old;
        }
    if (changed)
        FollowRenaming(*FUndo, renamed);
    // Wire keys contain module names, so against the old base the next Checkpoint would see
    // renamed modules as edits.
    Rebase();
    MarkSaved();
    return true;
}

bool TKitWindow::Save() {
    if (Panel()->FileName().isEmpty())
        return SaveAs();
    return SavePatch(Panel()->FileName());
}

bool TKitWindow::SaveAs() {
    const QString name = AskSaveName();
    return !name.isEmpty() && SavePatch(name);
}

TCustomModule *TKitWindow::AddModule(const QString &className) {
    const TComponentClass *cls = GetClass(className);
    if (!cls)
        return nullptr;
    Checkpoint();
    TWirePanel *panel = Panel();
    // The next free place: below the lowest module of the shortest column that can be seen.
    const int columnWidth = std::max(1, panel->SnapX());
    // Whole columns that fit: a viewport 750 wide with columns of 200 gives 3. The clamp keeps at
    // least one in a very narrow window.
    const int columns = std::clamp(FBox->viewport()->width() / columnWidth, 1, 16);
    std::vector<int> bottoms(static_cast<std::size_t>(columns), 0);
    for (int i = 0; i < panel->ModuleCount(); ++i) {
        TCustomModule *m = panel->GetModule(i);
        // With 3 columns of 200, a module at x 450 counts in column 2, and so does one at x 900,
        // whose quotient 4 is clamped to the last column.
        const auto column = static_cast<std::size_t>(std::clamp(m->x() / columnWidth, 0, columns - 1));
        bottoms[column] = std::max(bottoms[column], m->y() + m->height());
    }
    // The first of equal minima wins: bottoms of 300, 120 and 120 choose column 1, and the module
    // goes to x 200, y 120.
    const int column = static_cast<int>(std::min_element(bottoms.begin(), bottoms.end()) - bottoms.begin());
    TCustomModule *m = nullptr;
    try {
        m = TCustomModule::CreateFromFile(*cls, panel, panel, 0, ModuleLibraryFile());
        m->SetName(m->UniqueName());
    } catch (const std::exception &e) {
        // Creation may have succeeded and naming failed; the half-finished module must not stay on
        // the panel.
        if (m)
            m->Free();
        ShowError(tr("Cannot add a %1:\n%2").arg(className.mid(1), QString::fromUtf8(e.what())));
        return nullptr;
    }
    m->move(column * columnWidth, bottoms[static_cast<std::size_t>(column)]);
    m->SetHomeLeft(m->x());
    m->SetHomeTop(m->y());
    m->show();
    panel->FitToModules();
    panel->UpdateWires();
    auto step = std::make_unique<TPatchStep>(panel, tr("Add %1").arg(m->Title()));
    // Recorded once name, place and home are final, since redo has to bring back this module.
    step->Added.push_back(RecordModule(*m));
    // The module is already on the panel; without this mark the push would add it a second time.
    step->Done = true;
    PushStep(std::move(step));
    return m;
}

void TKitWindow::DeleteSelected() {
    // Also brings FBase up to date, which the search for the modules' wires below relies on.
    Checkpoint();
    TWirePanel *panel = Panel();
    // A selected wire takes precedence, and selected modules then stay.
    if (TWireOverlay *overlay = panel->Overlay(); overlay && overlay->SelectedWire() >= 0) {
        const TWire &w = overlay->Wire(overlay->SelectedWire());
        const QString a = JackPath(*w.Src), b = JackPath(*w.Dst);
        DeleteWire(WireKey(a, b), tr("Delete Wire %1 - %2").arg(JackTitle(*panel, a), JackTitle(*panel, b)));
        return;
    }
    auto step = std::make_unique<TPatchStep>(panel, QString());
    QStringList titles;
    // Compared with both ends of each wire key: "Lfo1.Out Filter1.In" gives Lfo1, the text before
    // the first dot, and Filter1, the same part of the second word.
    QSet<QString> names;
    for (int i = 0; i < panel->ModuleCount(); ++i)
        if (TCustomModule *m = panel->GetModule(i); m && m->Selected()) {
            // Just recorded here; the modules leave the panel when the step is pushed. Removing
            // them inside the loop would shift the indexes it counts through.
            step->Removed.push_back(RecordModule(*m));
            titles << m->Title();
            names.insert(m->Name());
        }
    if (titles.isEmpty())
        return;
    // Their wires go with them and come back with them.
    for (const QString &w : FBase.Wires)
        if (names.contains(w.section(QLatin1Char('.'), 0, 0)) ||
            names.contains(w.section(QLatin1Char(' '), 1, 1).section(QLatin1Char('.'), 0, 0)))
            step->WiresRemoved << w;
    step->setText(titles.size() == 1 ? tr("Delete %1").arg(titles.first())
                                     : tr("Delete %1 Modules").arg(titles.size()));
    PushStep(std::move(step));
}

void TKitWindow::SelectAll() {
    for (int i = 0; i < Panel()->ModuleCount(); ++i)
        Panel()->GetModule(i)->SetSelected(true);
}

void TKitWindow::closeEvent(QCloseEvent *event) {
    // Cancelling the question, or a save that fails, keeps the window open.
    if (MayDiscard())
        event->accept();
    else
        event->ignore();
}
