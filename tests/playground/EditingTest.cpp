// SPDX-License-Identifier: GPL-3.0-or-later
// Editing in the playground as a user does it, with the mouse and keys: every kind of change is
// one step that undoes and redoes; single wires are picked and removed; titles are grips; the
// menus, the help and the View settings that outlive the window.
#include "PlaygroundFixture.h"

#include "IniFile.h"
#include "KitWindow.h"
#include "PatchPrint.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QUndoStack>

#include <functional>

namespace {

// Drives a real kit window with synthetic mouse and key events and compares the patch before and
// after. SetUp opens the same patch for each test, and the helpers find modules, jacks and wires
// in it by name. Canon turns the patch into sorted text, which is what most comparisons rest on,
// because undo and redo may make modules anew and pointers to the old ones go stale. The window's
// undo stack and its Modified flag are the other two witnesses. Messages gathered in Errors fail
// the test at the end.
class EditingTest : public PlaygroundFixture {
public: // the cases of the table reach in
    void SetUp() override {
        PlaygroundFixture::SetUp();
        Settings = File("korvane-kit.ini");
        Window = std::make_unique<TKitWindow>(nullptr, Settings);
        // Set before the patch is opened, so that a message shown while it loads is gathered too
        // and fails the test in TearDown.
        Window->ShowError = [this](const QString &text) { Errors << text; };
        Window->show();
        QApplication::setActiveWindow(Window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        ASSERT_TRUE(Window->OpenPatch(QStringLiteral(KORVANE_SOURCE_DIR "/tests/playground/data/five.pch")));
        QApplication::processEvents();
    }
    void TearDown() override {
        // A question about unsaved changes gets its answer here, since no user is there to give
        // one and tests often leave the patch changed.
        Window->AskSaveChanges = [] { return int(QMessageBox::Discard); };
        Window.reset();
        PlaygroundFixture::TearDown();
        // Checked after the window has gone, so a message shown while it was being torn down
        // counts as well.
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    }
    TWirePanel *P() const { return Window->Panel(); }
    TCustomModule *Module(const QString &name) const {
        return dynamic_cast<TCustomModule *>(P()->FindComponent(name));
    }
    // Null means that the module is missing, that it has no such component, or that the component
    // is not a T.
    template <class T> T *Part(const QString &module, const QString &name) const {
        TCustomModule *m = Module(module);
        return m ? dynamic_cast<T *>(m->FindComponent(name)) : nullptr;
    }
    // The patch as the user sees it, whatever order modules and wire ends are kept in.
    QStringList Canon() const {
        QStringList lines = PrintPatch(*P()).split('\n', Qt::SkipEmptyParts);
        for (QString &l : lines)
            if (l.startsWith("wire ")) {
                QStringList f = l.split(' ');
                // Which end comes first depends on how the wire was made. "wire Mixer0.In1
                // Lfo0.Out" becomes "wire Lfo0.Out Mixer0.In1", so both directions compare equal.
                if (f[1] > f[2])
                    std::swap(f[1], f[2]);
                l = f.join(' ');
            }
        // A module brought back by undo may stand elsewhere in the panel's list; sorting keeps
        // that from looking like a change.
        lines.sort();
        return lines;
    }
    QAction *MenuAction(const QString &name) const {
        for (QAction *a : Window->menuBar()->findChildren<QAction *>())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }
    static QPoint Centre(QWidget *w) { return {w->width() / 2, w->height() / 2}; }
    // A press, moves and a release, all on the widget that took the press.
    static void Drag(QWidget *w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(w, Qt::LeftButton, mods, from);
        // Two moves, so that a gesture is seen to stay one step although it arrives in pieces. The
        // modifiers go with the press and the release only.
        QTest::mouseMove(w, (from + to) / 2);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, mods, to);
        QApplication::processEvents();
    }
    static void DragJack(TConnector *from, TConnector *to) {
        // The release point is given in the coordinates of the jack that took the press. For jacks
        // of 10 by 10 with their corners at (100,50) and (300,80) on the screen, it is (205,35).
        Drag(from, Centre(from), from->mapFromGlobal(to->mapToGlobal(Centre(to))));
    }
    // A point of the panel's own surface (no module there) on wire i, or (-1, -1).
    QPoint FreePointOn(int wire) const {
        // Tries the wire's path from 1 to 99 percent of its length, leaving out the very ends, and
        // takes the first point that fits.
        const QPainterPath path = P()->Overlay()->DrawWire(P()->Overlay()->Wire(wire));
        for (int k = 1; k < 100; ++k) {
            // The path is in the overlay's coordinates, while module geometry and the clicks of
            // the tests are in the panel's; hence the mapping here and back again for WireAt.
            const QPoint p = P()->Overlay()->mapTo(P(), path.pointAtPercent(k / 100.0).toPoint());
            bool onModule = false;
            for (int i = 0; i < P()->ModuleCount(); ++i)
                onModule = onModule || P()->GetModule(i)->geometry().adjusted(-4, -4, 4, 4).contains(p);
            // Where wires cross, the overlay may answer with another one, so a point counts only
            // if a click there would pick this wire.
            if (!onModule && P()->Overlay()->WireAt(P()->Overlay()->mapFrom(P(), p)) == wire)
                return p;
        }
        return {-1, -1};
    }
    // Accepts the two ends in either order and gives -1 when no such wire exists. An index holds
    // only until wires are added or removed.
    int WireIndex(const QString &a, const QString &b) const {
        for (int i = 0; i < P()->WireCount(); ++i) {
            const QString s = JackPath(*P()->WireSrc(i)), d = JackPath(*P()->WireDst(i));
            if ((s == a && d == b) || (s == b && d == a))
                return i;
        }
        return -1;
    }

    QString Settings;
    std::unique_ptr<TKitWindow> Window;
    QStringList Errors;
};

// One gesture and the exact text its undo step must carry. Kind only labels a failure.
struct UndoCase {
    const char *Kind;
    QString StepText;
    std::function<void(EditingTest &)> Do;
};

class EditingUndoTest : public EditingTest {
public:
    void Run(const UndoCase &c);
};

// Performs the gesture, checks that it made exactly one named step, then goes back and forth over
// it comparing the patch text each time. It ends with the step undone, which is what lets the
// cases share one window.
void EditingUndoTest::Run(const UndoCase &c) {
    SCOPED_TRACE(c.Kind);
    QUndoStack *stack = Window->UndoStack();
    const QStringList before = Canon();
    // The index is compared and not the count. The previous case was undone but still waits for
    // redo, so a new step replaces it: the count stays at 1 while the index goes from 0 to 1.
    const int steps = stack->index();
    c.Do(*this);
    QApplication::processEvents();
    EXPECT_EQ(stack->index(), steps + 1) << "one gesture, one step";
    EXPECT_EQ(stack->undoText(), c.StepText);
    EXPECT_EQ(Window->ActionUndo->text(), "&Undo " + c.StepText);
    const QStringList after = Canon();
    // Without a visible change the comparisons below would hold even if undo and redo did nothing.
    ASSERT_NE(before, after);
    EXPECT_TRUE(Window->Modified());
    // Twice round: the second time the steps meet modules that undo and redo made anew.
    for (int round = 0; round < 2; ++round) {
        Window->ActionUndo->trigger();
        EXPECT_EQ(Canon(), before);
        EXPECT_FALSE(Window->Modified()) << "back at the saved state";
        Window->ActionRedo->trigger();
        EXPECT_EQ(Canon(), after);
    }
    EXPECT_EQ(stack->index(), steps + 1);
    Window->ActionUndo->trigger(); // the next case starts from the opened patch
}

TEST_F(EditingUndoTest, EveryKindOfChangeIsOneStepThatUndoesAndRedoes) {
    const std::vector<UndoCase> cases = {
        {"add from the menu", "Add Filter", [](EditingTest &t) { t.MenuAction("AddTFilter")->trigger(); }},
        {"delete the selection", "Delete Filter",
         [](EditingTest &t) {
             QTest::mouseClick(t.Module("Filter0"), Qt::LeftButton, {}, QPoint(200, 20));
             QTest::keyClick(t.Window.get(), Qt::Key_Delete);
         }},
        {"move by dragging", "Move Mixer",
         [](EditingTest &t) { Drag(t.Module("Mixer0"), QPoint(200, 20), QPoint(200, 20 + 150)); }},
        {"copy by dragging with Ctrl", "Copy LFO",
         [](EditingTest &t) {
             // Nothing selected; the Ctrl press selects it (QTest's moves carry no Ctrl).
             QTest::mouseClick(t.P(), Qt::LeftButton, {}, QPoint(t.P()->width() - 5, t.P()->height() - 5));
             Drag(t.Module("Lfo0"), QPoint(200, 20), QPoint(200, 20 + 150), Qt::ControlModifier);
         }},
        {"connect by dragging", "Connect LFO out - Mixer In1",
         [](EditingTest &t) {
             // The drag starts at the mixer's jack, yet the step text names the LFO's first: the
             // text does not follow the direction of the drag.
             DragJack(t.Part<TConnector>("Mixer0", "In1"), t.Part<TConnector>("Lfo0", "Out"));
         }},
        {"double-click drag to nowhere", "Disconnect Env gate - Output mute",
         [](EditingTest &t) {
             TConnector *gate = t.Part<TConnector>("Envelope0", "GateOut");
             QTest::mouseClick(gate, Qt::LeftButton, {}, Centre(gate));
             QTest::mouseDClick(gate, Qt::LeftButton, {}, Centre(gate));
             // The move comes before the release, so the button is still held from the
             // double-click while the wire is pulled off its jack.
             QTest::mouseMove(gate, Centre(gate) + QPoint(0, 120));
             QTest::mouseRelease(gate, Qt::LeftButton, {}, Centre(gate) + QPoint(0, 120));
         }},
        {"rename by the title", "Rename Filter to VCF",
         [](EditingTest &t) {
             TEditLabel *title = t.Module("Filter0")->TitleLabel();
             QTest::mouseDClick(title, Qt::LeftButton, {}, QPoint(3, 3));
             QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(3, 3));
             // An ASSERT in here leaves only the lambda; Run carries on with its own checks
             // afterwards.
             ASSERT_TRUE(LabelEditor() && LabelEditor()->isVisible());
             // Selects the old title so that the typed letters replace it and do not join it.
             LabelEditor()->selectAll();
             QTest::keyClicks(LabelEditor(), "VCF");
             QTest::keyClick(LabelEditor(), Qt::Key_Return);
         }},
        {"turn a knob with the mouse", "Turn Lead freq",
         [](EditingTest &t) {
             auto *knob = t.Part<TKnob>("Oscillator0", "Knob1");
             const QPoint c = Centre(knob);
             // The value reached does not matter here. Run asks only that the patch changed and
             // that both moves of the drag ended up in one step.
             Drag(knob, c + QPoint(-10, 0), c + QPoint(12, -4));
         }},
        {"a run of key presses on a knob", "Turn LFO freq",
         [](EditingTest &t) {
             auto *knob = t.Part<TKnob>("Lfo0", "Knob1");
             knob->setFocus();
             for (int i = 0; i < 3; ++i) {
                 QTest::keyClick(knob, Qt::Key_Up);
                 // Handling events between the presses gives the window a chance to close the step
                 // early; the run must still come out as one.
                 QApplication::processEvents();
             }
             EXPECT_EQ(knob->Value(), 11);
         }},
    };
    for (const UndoCase &c : cases)
        Run(c);
}

// Makes two steps, saves, deletes the filter, then walks back through all three and forward again.
// The steps made before the save have to work on a module that has since been renamed, deleted and
// made anew.
TEST_F(EditingTest, StepsFindModulesByNameAfterDeleteUndoAndSave) {
    QUndoStack *stack = Window->UndoStack();
    auto *cutoff = Part<TKnob>("Filter0", "Knob1");
    const int was = cutoff->Value();
    cutoff->setFocus();
    QTest::keyClick(cutoff, Qt::Key_Down);
    DragJack(Part<TConnector>("Mixer0", "In1"), Part<TConnector>("Filter0", "Out"));
    ASSERT_EQ(stack->count(), 2);
    // Saving renames the modules; the steps follow.
    ASSERT_TRUE(Window->SavePatch(File("saved.pch")));
    // Looks the filter up by class, because its name changes with the save and its address with
    // delete and undo. The cast gives both returns the same type, which the lambda needs.
    const auto filter = [this] {
        for (int i = 0; i < P()->ModuleCount(); ++i)
            if (P()->GetModule(i)->ClassName() == "TFilter")
                return P()->GetModule(i);
        return static_cast<TCustomModule *>(nullptr);
    };
    const QString filterName = filter()->Name();
    // If the save kept the name, the rest of the test would prove nothing about steps following a
    // rename.
    EXPECT_NE(filterName, "Filter0");
    filter()->SetSelected(true);
    Window->ActionDelete->trigger();
    EXPECT_FALSE(filter());
    // The patch opens with 6 wires and the drag made a seventh. Four of them end at the filter, so
    // 7 - 4 = 3 stay.
    EXPECT_EQ(P()->WireCount(), 3);
    const QStringList deleted = Canon();

    Window->ActionUndo->trigger(); // the filter comes back with all four wires
    ASSERT_TRUE(filter());
    EXPECT_EQ(P()->WireCount(), 7);
    Window->ActionUndo->trigger(); // the wire made before the save, on the filter made anew
    EXPECT_EQ(P()->WireCount(), 6);
    Window->ActionUndo->trigger();
    // Asks the present filter for its knob: cutoff points to the knob of the module that was
    // deleted.
    EXPECT_EQ(dynamic_cast<TKnob *>(filter()->FindComponent("Knob1"))->Value(), was);
    for (int i = 0; i < 3; ++i)
        Window->ActionRedo->trigger();
    EXPECT_EQ(Canon(), deleted);
    EXPECT_TRUE(Window->Modified()) << "the delete came after the save";
    // The save came after two steps and the delete is the third, so undoing just the delete
    // reaches the saved state.
    Window->ActionUndo->trigger();
    EXPECT_FALSE(Window->Modified()) << "back at the saved patch";
}

// Saving after a delete hands the freed name to another module of the class. Undoing the delete
// brings the module back all the same, under a name of its own and with its wires; redo and undo
// go on from there.
TEST_F(EditingTest, DeletedModuleComesBackAfterASaveGaveItsNameAway) {
    // The patch as the user sees it, whichever names the modules have (saving renames them all).
    const auto seen = [this] {
        QStringList lines = Canon();
        // Masks the numbers: "Filter0." becomes "Filter#." in wire ends, and the next replacement
        // turns "module Filter0 " into "module Filter# ".
        lines.replaceInStrings(QRegularExpression(QStringLiteral("\\b([A-Za-z]+)\\d+\\.")),
                               QStringLiteral("\\1#."));
        lines.replaceInStrings(QRegularExpression(QStringLiteral("^module ([A-Za-z]+)\\d+ ")),
                               QStringLiteral("module \\1# "));
        // Sorted again because the numbers may have decided the order: two filter lines now differ
        // only in what follows the name.
        lines.sort();
        return lines.join('\n').toStdString();
    };
    const std::string opened = seen();
    TCustomModule *second = Window->AddModule(QStringLiteral("TFilter"));
    ASSERT_TRUE(second);
    // The new filter needs a name of its own here, so that the save can later hand it the freed
    // one.
    ASSERT_NE(second->Name(), "Filter0");
    const std::string both = seen();
    Module("Filter0")->SetSelected(true);
    Window->ActionDelete->trigger();
    ASSERT_FALSE(Module("Filter0"));
    const std::string deleted = seen();
    ASSERT_TRUE(Window->SavePatch(File("saved.pch")));
    ASSERT_EQ(second->Name(), "Filter0") << "the name of the deleted filter went to the other one";

    Window->ActionUndo->trigger();
    EXPECT_EQ(seen(), both);
    // The added filter has no wires, so the 6 of the opened patch must all be back on the restored
    // one.
    EXPECT_EQ(P()->WireCount(), 6);
    EXPECT_TRUE(Window->Modified());
    Window->ActionRedo->trigger();
    EXPECT_EQ(seen(), deleted);
    // The save was made with two steps done, the add and the delete; redo returns to that point.
    EXPECT_FALSE(Window->Modified()) << "back at the saved patch";
    for (int i = 0; i < 2; ++i)
        Window->ActionUndo->trigger(); // the delete, then the filter added
    EXPECT_EQ(seen(), opened);

    // Saved again with both steps undone: redo meets names that this save gave away.
    ASSERT_TRUE(Window->SavePatch(File("saved.pch")));
    Window->ActionRedo->trigger();
    EXPECT_EQ(seen(), both);
    Window->ActionRedo->trigger();
    EXPECT_EQ(seen(), deleted);
}

// A step that cannot be made in full changes nothing: the second of two deleted modules cannot
// come back, its name having gone to a module made meanwhile outside the step.
TEST_F(EditingTest, StepThatCannotBeMadeInFullChangesNothing) {
    // The step is built by hand and kept off the window's undo stack. There, the module added
    // below would be a step of its own and would have to be undone first; here undo can be called
    // directly and its exception reaches the test.
    TPatchStep step(P(), QStringLiteral("Delete 2 Modules"));
    const QStringList gone = {QStringLiteral("Filter0"), QStringLiteral("Mixer0")};
    for (const QString &name : gone)
        step.Removed.push_back(RecordModule(*Module(name)));
    // Picks the wires with an end on either module. For "Lfo0.Out Mixer0.In1" the first test looks
    // at "Lfo0" and the second at "Mixer0"; a wire between the two modules is still taken only
    // once.
    for (const QString &w : CapturePatch(*P()).Wires)
        if (gone.contains(w.section('.', 0, 0)) || gone.contains(w.section(' ', 1).section('.', 0, 0)))
            step.WiresRemoved << w;
    step.redo();
    ASSERT_FALSE(Module("Filter0") || Module("Mixer0"));
    ASSERT_TRUE(Window->AddModule(QStringLiteral("TMixer")));
    // The freed name must really be taken again, as that is what stops the undo.
    ASSERT_TRUE(Module("Mixer0"));
    const std::string before = Canon().join('\n').toStdString();
    // Filter0 alone could come back, as its name is free. The comparison below shows that it does
    // not stay behind when Mixer0 fails.
    EXPECT_THROW(step.undo(), std::exception);
    EXPECT_EQ(Canon().join('\n').toStdString(), before);
}

TEST_F(EditingTest, ClickedWireIsSelectedAndDeleteRemovesOnlyIt) {
    // A wire that crosses free surface of the panel somewhere.
    int wire = 0;
    while (wire < P()->WireCount() && FreePointOn(wire) == QPoint(-1, -1))
        ++wire;
    // The loop stops at WireCount() when no wire has a free point, and an index that high must not
    // be used below.
    ASSERT_LT(wire, P()->WireCount());
    const QPoint on = FreePointOn(wire);
    TConnector *src = P()->WireSrc(wire), *dst = P()->WireDst(wire);
    // Paths and jacks are noted now because the index means nothing once the wire is removed. The
    // jacks stay valid, as their modules are not deleted.
    const QString a = JackPath(*src), b = JackPath(*dst);
    const std::size_t srcWires = src->Connections().size(), dstWires = dst->Connections().size();

    QTest::mouseClick(P(), Qt::LeftButton, {}, on);
    EXPECT_EQ(P()->Overlay()->SelectedWire(), wire);
    const QImage picked = P()->grab().toImage();
    QTest::mouseClick(P(), Qt::LeftButton, {}, QPoint(P()->width() - 5, P()->height() - 5));
    EXPECT_EQ(P()->Overlay()->SelectedWire(), -1) << "a click on free surface drops the wire";
    EXPECT_NE(P()->grab().toImage(), picked) << "the picked wire is drawn highlighted";

    QTest::mouseClick(P(), Qt::LeftButton, {}, on);
    QTest::keyClick(Window.get(), Qt::Key_Delete);
    EXPECT_EQ(WireIndex(a, b), -1);
    EXPECT_EQ(P()->WireCount(), 5);
    EXPECT_EQ(src->Connections().size(), srcWires - 1);
    EXPECT_EQ(dst->Connections().size(), dstWires - 1);
    EXPECT_EQ(P()->ModuleCount(), 6) << "no module went with it";
    EXPECT_EQ(Window->UndoStack()->undoText(),
              QStringLiteral("Delete Wire %1 - %2").arg(JackTitle(*P(), a), JackTitle(*P(), b)));
    Window->ActionUndo->trigger();
    // Only its presence is checked, since the restored wire may have another index than before.
    EXPECT_GE(WireIndex(a, b), 0);

    // A press on a module drops the picked wire: Delete then takes the module.
    QTest::mouseClick(P(), Qt::LeftButton, {}, on);
    EXPECT_GE(P()->Overlay()->SelectedWire(), 0);
    QTest::mouseClick(Module("Mixer0"), Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(P()->Overlay()->SelectedWire(), -1);
    QTest::keyClick(Window.get(), Qt::Key_Delete);
    EXPECT_FALSE(Module("Mixer0"));
    // All 6 wires were back after the undo; one of them goes with the mixer.
    EXPECT_EQ(P()->WireCount(), 5);
}

TEST_F(EditingTest, JackMenuListsItsWiresAndDisconnectsOne) {
    TConnector *filterOut = Part<TConnector>("Filter0", "Out");
    DragJack(Part<TConnector>("Mixer0", "In1"), filterOut); // the filter's output feeds two inputs now
    ASSERT_EQ(filterOut->Connections().size(), 2u);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, Centre(filterOut),
                           filterOut->mapToGlobal(Centre(filterOut)));
    // sendEvent returns only after the event is handled, so the menu has to open without blocking
    // for the lines below to run while it is visible.
    QApplication::sendEvent(filterOut, &menu);
    QMenu *shown = Window->JackMenu();
    ASSERT_TRUE(shown && shown->isVisible());
    QStringList texts;
    for (QAction *a : shown->actions())
        texts << a->text();
    // The order matters too: the wire just made comes last, and the next line triggers it by its
    // position.
    EXPECT_EQ(texts, (QStringList{"Disconnect Output L", "Disconnect Mixer In1"}));
    shown->actions().at(1)->trigger();
    EXPECT_EQ(WireIndex("Filter0.Out", "Mixer0.In1"), -1);
    EXPECT_GE(WireIndex("Filter0.Out", "OutputStage0.InL"), 0);
    EXPECT_EQ(Window->UndoStack()->undoText(), "Disconnect Filter out - Mixer In1");
    Window->ActionUndo->trigger();
    EXPECT_GE(WireIndex("Filter0.Out", "Mixer0.In1"), 0);
}

TEST_F(EditingTest, TitleTextIsAGripAndADoubleClickStillEdits) {
    TCustomModule *env = Module("Envelope0");
    TEditLabel *title = env->TitleLabel();
    const QPoint grip(4, title->height() / 2); // on the text itself
    const QPoint was = env->pos();
    Drag(title, grip, grip + QPoint(0, 100));
    // The hand moves 100 pixels and the module lands 120 lower, on a row of the grid. This relies
    // on snapping being on, as it is in the opened patch.
    EXPECT_EQ(env->pos(), was + QPoint(0, 120)) << "dropped two rows lower, below the Output module";
    EXPECT_TRUE(env->Selected());
    EXPECT_EQ(Window->UndoStack()->undoText(), "Move Env");
    // The editor may not exist yet or may merely be hidden; both mean that the drag started no
    // editing.
    EXPECT_FALSE(LabelEditor() && LabelEditor()->isVisible());
    QTest::mouseDClick(title, Qt::LeftButton, {}, grip);
    QTest::mouseRelease(title, Qt::LeftButton, {}, grip);
    ASSERT_TRUE(LabelEditor());
    EXPECT_TRUE(LabelEditor()->isVisible());
    EXPECT_EQ(LabelEditor()->EditedLabel(), title);
}

TEST_F(EditingTest, ModuleDroppedBeyondTheViewIsScrolledIntoViewWhole) {
    Window->resize(600, 300);
    QApplication::processEvents();
    // Everything fits at first, so the scroll bar seen later can come only from the drop.
    ASSERT_FALSE(Window->Box()->verticalScrollBar()->isVisible());
    TCustomModule *mixer = Module("Mixer0");
    Drag(mixer, QPoint(200, 20), QPoint(200, 20 + 300)); // below the view, in its own column
    ASSERT_TRUE(Window->Box()->verticalScrollBar()->isVisible());
    QWidget *view = Window->Box()->viewport();
    // Taken relative to the viewport after any scrolling, so a module that is partly cut off fails
    // the check.
    const QRect shown(mixer->mapTo(view, QPoint(0, 0)), mixer->size());
    EXPECT_TRUE(view->rect().contains(shown)) << "module at " << shown.x() << "," << shown.y()
                                              << " in a view of " << view->width() << "x" << view->height();
}

TEST_F(EditingTest, MenusNameTheModulesByTitleWithKeysAndHelp) {
    QStringList titles, keys;
    for (const char *cls : {"TOscillator", "TLfo", "TFilter", "TMixer", "TEnvelope", "TOutputStage"}) {
        QAction *a = MenuAction(QStringLiteral("Add") + cls);
        ASSERT_TRUE(a) << cls;
        const int amp = a->text().indexOf('&');
        // With no mark, indexOf gives -1 and the next line would take the first letter as the key,
        // hiding that the entry has none.
        ASSERT_GE(amp, 0) << a->text().toStdString();
        keys << a->text().mid(amp + 1, 1).toLower();
        // An entry spelled "E&nv" would give the key "n" and the title "Env".
        titles << QString(a->text()).remove('&');
    }
    EXPECT_EQ(titles, (QStringList{"Osc", "LFO", "Filter", "Mixer", "Env", "Output"}));
    // The keys were put in lower case above, so "F" and "f" count as the same key.
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), 6) << "every entry its own key";
    EXPECT_EQ(Window->ActionSaveAs->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_EQ(Window->ActionUndo->shortcut(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(Window->ActionRedo->shortcut(), QKeySequence("Ctrl+Shift+Z"));

    Window->ActionHowToWire->trigger();
    ASSERT_TRUE(Window->HelpBox() && Window->HelpBox()->isVisible());
    for (const char *gesture :
         {"Drag", "Double-click and drag", "Click a wire", "Ctrl", "Double-click a title"})
        EXPECT_TRUE(Window->HelpBox()->text().contains(gesture)) << gesture;
    Window->ActionAbout->trigger();
    ASSERT_TRUE(Window->HelpBox());
    EXPECT_TRUE(Window->HelpBox()->text().contains("korvane-kit"));
    Window->HelpBox()->close();
}

TEST_F(EditingTest, ViewSettingsAreKeptForTheNextWindowAndMarkThePatch) {
    EXPECT_FALSE(Window->Modified());
    // Snapping and curved wires start switched on, so one trigger turns each off and 0 is expected
    // in the file; the third thickness entry stands for 3.
    Window->ActionSnap->trigger();
    Window->ActionThickness[2]->trigger();
    Window->ActionCurved->trigger();
    EXPECT_TRUE(Window->Modified()) << "the patch carries its View settings";
    const TIniFile ini(Settings);
    // The fallback of -1 makes a missing key fail, where a fallback of 0 would pass for "off". The
    // file is read while the window is still open, so the settings must be written at once and not
    // on closing.
    EXPECT_EQ(ini.ReadInteger("View", "SnapToGrid", -1), 0);
    EXPECT_EQ(ini.ReadInteger("View", "WireThickness", -1), 3);
    EXPECT_EQ(ini.ReadInteger("View", "CurvedWires", -1), 0);
    Window->ActionThickness[0]->trigger();
    Window->ActionThickness[2]->trigger();

    Window->AskSaveChanges = [] { return int(QMessageBox::Discard); };
    Window.reset();
    // The second window gets the same settings file and no patch yet, so what it shows next comes
    // from that file.
    Window = std::make_unique<TKitWindow>(nullptr, Settings);
    EXPECT_FALSE(Window->Box()->SnapActive());
    EXPECT_EQ(Window->Box()->WireThickness(), 3);
    EXPECT_FALSE(Window->Box()->CurvedLines());
    EXPECT_FALSE(Window->ActionSnap->isChecked());
    EXPECT_TRUE(Window->ActionThickness[2]->isChecked());
    // Settings taken over at the start are no change to the patch, unlike the same ones chosen
    // from the menu.
    EXPECT_FALSE(Window->Modified());
    // Opening a patch takes its grid (so that it saves and reloads onto the same grid); the View
    // menu shows what the panel now does. five.pch leaves snapping at its default, on.
    ASSERT_TRUE(Window->OpenPatch(QStringLiteral(KORVANE_SOURCE_DIR "/tests/playground/data/five.pch")));
    EXPECT_TRUE(Window->Box()->SnapActive());
    EXPECT_TRUE(Window->ActionSnap->isChecked());
    EXPECT_FALSE(Window->Modified());
}

} // namespace
