// SPDX-License-Identifier: GPL-3.0-or-later
// Labels, the shared label editor and boxes, through real widgets.
#include "Labels.h"
#include "ComponentStream.h"
#include "Display.h"
#include "KitTestUtil.h"
#include "Knob.h"

#include <QLineEdit>
#include <QPointer>

namespace {

// Gives each test a Panel on the host window with an edit label captioned "Title" and a plain line
// edit. Both are children of Panel and go when it is deleted, so Label and Other must not be used
// after that. Their rectangles are kept apart: Label covers rows 60 to 73 and Other starts at row
// 80.
class LabelsTest : public HostWindow {
protected:
    void SetUp() override {
        HostWindow::SetUp();
        Panel = new QWidget(&Host);
        Panel->setGeometry(20, 10, 170, 100);
        Panel->show();
        Label = Create<TEditLabel>(nullptr, Panel);
        Label->setGeometry(40, 60, 75, 14);
        Label->SetCaption("Title");
        Label->show();
        Other = new QLineEdit(Panel); // another control of the same window
        Other->setGeometry(0, 80, 60, 18);
        Other->show();
    }
    void TearDown() override {
        // Frees the shared editor so that the next test starts without one. The pointer is null
        // when the test never opened the editor or when its parent widget has already taken it
        // along.
        if (TLabelEditor *e = LabelEditor())
            e->Free();
    }
    // Through the window, as the window system delivers it (also keeps the button state right).
    void DoubleClick(QWidget *w, Qt::MouseButton b = Qt::LeftButton) {
        // This overload takes window coordinates, so the point is mapped first: for Label it
        // becomes (20 + 40 + 5, 10 + 60 + 5) = (65, 75). The point must lie inside the widget and
        // be uncovered, or another control gets the double click.
        QTest::mouseDClick(w->window()->windowHandle(), b, {}, w->mapTo(w->window(), QPoint(5, 5)));
        QApplication::processEvents();
    }
    QWidget *Panel = nullptr;
    TEditLabel *Label = nullptr;
    QLineEdit *Other = nullptr;
};

TEST_F(LabelsTest, AmpersandIsDrawnAndNothingIsUnderlined) {
    auto *plain = Create<TTextLabel>(nullptr, &Host);
    plain->SetCaption("AB");
    auto *amp = Create<TTextLabel>(nullptr, &Host);
    amp->SetCaption("A&B");
    const QFontMetrics fm(amp->font());
    // Without Qt::TextShowMnemonic Qt measures the & as an ordinary character. The rectangle only
    // has to be larger than the text.
    const int full = fm.boundingRect(QRect(0, 0, 1000, 1000), Qt::TextSingleLine, "A&B").width();
    EXPECT_EQ(amp->width(), full);
    EXPECT_GT(amp->width(), plain->width());
    amp->SetShowAccelChar(true); // the switch changes nothing
    // A new caption makes the label work out its width again, so a switch that did hide the &
    // would show up as a narrower label.
    amp->SetCaption("B&A");
    EXPECT_EQ(amp->width(), fm.boundingRect(QRect(0, 0, 1000, 1000), Qt::TextSingleLine, "B&A").width());
    EXPECT_FALSE(amp->Enabled()); // made in code: decoration
    EXPECT_EQ(amp->font().pointSize(), 7);
    amp->Free();
    plain->Free();
}

TEST_F(LabelsTest, DisabledLabelLooksLikeAnEnabledOne) {
    auto *label = Create<TTextLabel>(nullptr, &Host);
    label->SetCaption("Level");
    label->SetFontColor(clBlue);
    label->move(5, 5);
    label->show();
    label->SetEnabled(true);
    const QImage enabled = label->grab().toImage();
    label->SetEnabled(false);
    const QImage disabled = label->grab().toImage();
    EXPECT_EQ(enabled, disabled);
    // Equal images alone would also pass if both states were drawn grey or blank. The scan
    // therefore looks for a pixel that is really blue: white and grey fail it because their red is
    // as high as their blue.
    bool blue = false;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x)
            blue = blue || (disabled.pixelColor(x, y).blue() > 150 && disabled.pixelColor(x, y).red() < 100);
    EXPECT_TRUE(blue);
    label->Free();
}

TEST_F(LabelsTest, DecorationAndSingleClicksOnAnEditLabelReachTheControlBeneath) {
    auto *beneath = new PressCounter(&Host);
    // Made after Panel, so it is stacked above it, and large enough to cover it. It sits at the
    // window's origin, which makes the positions of its children equal to the window coordinates
    // clicked below.
    beneath->setGeometry(0, 0, 200, 120);
    beneath->show();
    auto *label = Create<TTextLabel>(nullptr, beneath);
    label->setGeometry(10, 10, 40, 12);
    label->SetCaption("x");
    auto *box = Create<TBox>(nullptr, beneath);
    box->setGeometry(60, 10, 40, 40);
    auto *edit = Create<TEditLabel>(nullptr, beneath);
    edit->setGeometry(110, 10, 60, 12);
    label->show();
    box->show();
    edit->show();
    ClickWindow(QPoint(15, 15));
    ClickWindow(QPoint(70, 20));
    EXPECT_EQ(beneath->Presses, 2);
    ClickWindow(QPoint(120, 15)); // a single click on an edit label: on to the control beneath, no editor
    EXPECT_EQ(beneath->Presses, 3);
    EXPECT_EQ(LabelEditor(), nullptr);
    // The labels and the box have no owner, only this parent, and are deleted with it.
    delete beneath;
}

TEST_F(LabelsTest, DoubleClickEditsAtTheParentsCornerAndEnterOrEscapeCommits) {
    DoubleClick(Label, Qt::RightButton);
    EXPECT_EQ(LabelEditor(), nullptr);
    // The second pass starts from the caption the first one committed, "Osc", which is why the
    // editor's text is compared with Label->Caption() and not with a fixed string. Escape commits
    // just as Enter does.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        DoubleClick(Label);
        TLabelEditor *editor = LabelEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->Owner(), Application());
        EXPECT_EQ(editor->parentWidget(), Panel);
        // The editor is placed relative to the parent, not the label: Label is at (40, 60), yet
        // the corner is (1, 1).
        EXPECT_EQ(editor->geometry().topLeft(), QPoint(1, 1));
        EXPECT_EQ(editor->width(), 121);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->hasFocus());
        EXPECT_EQ(editor->text(), Label->Caption());
        // Selecting everything makes the typed keys replace the old caption, whatever the editor
        // had selected itself.
        editor->selectAll();
        QTest::keyClicks(editor, key == Qt::Key_Return ? "Osc" : "Filter");
        QTest::keyClick(editor, key);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(Label->Caption(), key == Qt::Key_Return ? "Osc" : "Filter");
    }
}

TEST_F(LabelsTest, CtrlEnterIsNotConsumedAndDoubleClickInTheEditorDropsTheText) {
    DoubleClick(Label);
    TLabelEditor *editor = LabelEditor();
    editor->selectAll();
    QTest::keyClicks(editor, "New");
    // The editor has to stay open here, because the second half of the test double-clicks in it
    // while "New" is still uncommitted.
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(Label->Caption(), "Title");
    DoubleClick(editor);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Label->Caption(), "Title");
}

TEST_F(LabelsTest, FocusToAnotherControlCommits) {
    DoubleClick(Label);
    TLabelEditor *editor = LabelEditor();
    editor->selectAll();
    QTest::keyClicks(editor, "Moved");
    // Other is in the same window, so the editor loses the focus to a sibling while the window
    // stays active.
    Other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Label->Caption(), "Moved");
}

TEST_F(LabelsTest, AnotherLabelTakesTheEditorAndTheFirstTextIsDropped) {
    auto *second = Create<TEditLabel>(nullptr, &Host);
    // Columns 0 to 17 lie left of Panel, which starts at 20, so the double click reaches this
    // label and not the panel.
    second->setGeometry(0, 30, 18, 12); // beside the panel
    second->SetCaption("Second");
    second->show();
    DoubleClick(Label);
    TLabelEditor *editor = LabelEditor();
    editor->selectAll();
    QTest::keyClicks(editor, "typed");
    // Moving on to another label drops the pending text, while moving the focus to an ordinary
    // control commits it.
    DoubleClick(second);
    EXPECT_EQ(LabelEditor(), editor); // one editor for the whole kit
    // The editor changes its parent from Panel to the new label's parent.
    EXPECT_EQ(editor->parentWidget(), &Host);
    EXPECT_EQ(editor->text(), "Second");
    EXPECT_EQ(editor->EditedLabel(), second);
    QTest::keyClick(editor, Qt::Key_Return);
    // Checked after Enter, so it covers both steps: neither the takeover nor the commit to the
    // second label may write to the first.
    EXPECT_EQ(Label->Caption(), "Title");
    second->Free();
}

TEST_F(LabelsTest, EditorGoneWithItsParentIsMadeAnewAndAnEditorWithoutLabelOnlyHides) {
    DoubleClick(Label);
    // A QPointer turns null when its object is deleted, so the test can see the editor go without
    // touching a dead pointer.
    QPointer<TLabelEditor> first = LabelEditor();
    ASSERT_TRUE(first);
    delete Panel; // a module removed: the editor placed on it goes with it
    Panel = nullptr;
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(LabelEditor(), nullptr);
    // Qt deleted the editor through its parent, yet it must also have left its owner's component
    // list, or Application() would keep a dangling entry.
    EXPECT_EQ(Application()->ComponentCount(), 0);
    auto *label = Create<TEditLabel>(nullptr, &Host);
    label->setGeometry(10, 100, 60, 12);
    label->SetCaption("Again");
    label->show();
    DoubleClick(label);
    TLabelEditor *editor = LabelEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Again");
    // The edited label goes while it is edited: Enter only hides.
    label->Free();
    // The editor must forget a label that is freed, since Enter would otherwise write the caption
    // into a deleted object.
    EXPECT_EQ(editor->EditedLabel(), nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    // An editor read from a stream has no label: Enter, Escape and leaving only hide it.
    auto *read = dynamic_cast<TLabelEditor *>(TextToComponent(
        "object TLabelEditor\r\n  Visible = True\r\n  Text = 'x'\r\nend\r\n", nullptr, &Host));
    ASSERT_NE(read, nullptr);
    // Reading makes a separate editor and does not replace the shared one, so two exist from here
    // on.
    EXPECT_NE(read, LabelEditor());
    EXPECT_TRUE(read->isVisible());
    read->setFocus();
    QTest::keyClick(read, Qt::Key_Escape);
    EXPECT_FALSE(read->isVisible());
    read->show();
    read->setFocus();
    QApplication::processEvents();
    // The earlier line edit was deleted with Panel, so a new one on the host window takes the
    // focus.
    Other = new QLineEdit(&Host);
    Other->show();
    Other->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(read->isVisible());
    // It has no owner and is not the editor TearDown frees, so the test frees it itself.
    read->Free();
}

} // namespace

namespace {

// A press on a kit control inside a module must not reach the module (it would select and drag
// it): every control that takes the mouse keeps its presses, whatever the button.
class KitMouseTest : public HostWindow {};

TEST_F(KitMouseTest, ControlsThatTakeTheMouseKeepItFromTheirParent) {
    auto *module = new PressCounter(&Host);
    // At the window's origin, so the points in the table below are both window and module
    // coordinates.
    module->setGeometry(0, 0, 200, 120);
    module->show();
    auto *knob = Create<TKnob>(nullptr, module);
    knob->move(10, 10);
    auto *setter = Create<TSetter>(nullptr, module);
    setter->move(60, 10);
    auto *display = Create<TDisplay>(nullptr, module);
    display->move(80, 10);
    display->SetClickable(true);
    // (An edit label lets single presses through: DecorationAndSingleClicksOnAnEditLabel...)
    for (QWidget *w : std::initializer_list<QWidget *>{knob, setter, display})
        w->show();
    struct Case {
        const char *what;
        QPoint at;
    };
    // Each point minus the control's position gives the spot inside it: the knob at (10, 10) is
    // hit at (14, 10) for its face and at (3, 26) for its clicker.
    const Case cases[] = {{"knob face", {24, 20}},
                          {"knob clicker", {13, 36}},
                          {"setter", {64, 12}},
                          {"clickable display", {95, 17}}};
    for (const Case &c : cases) {
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
            SCOPED_TRACE(std::string(c.what) + (b == Qt::LeftButton ? " left" : " right"));
            QTest::mousePress(Host.windowHandle(), b, {}, c.at);
            QTest::mouseMove(Host.windowHandle(), c.at + QPoint(2, 1));
            QTest::mouseRelease(Host.windowHandle(), b, {}, c.at + QPoint(2, 1));
            QApplication::processEvents();
            // The counter is never reset, so once a press gets through, the cases after it fail
            // too; the first trace reported names the culprit.
            EXPECT_EQ(module->Presses, 0);
        }
    }
    delete module;
}

} // namespace
