// SPDX-License-Identifier: GPL-3.0-or-later
#include "RadioGroup.h"

#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Counts the checked buttons themselves, as a check on ItemIndex: the two could disagree if a
// button stayed checked after the selection moved.
int CheckedCount(const TRadioGroup &g) {
    int n = 0;
    for (int i = 0; i < g.Count(); ++i)
        n += g.Button(i)->isChecked();
    return n;
}

// An index past the end selects the last item, and a negative one clears the selection.
TEST(RadioGroup, IndexRules) {
    TRadioGroup group("Octave shift");
    group.SetItems({"-2", "-1", "0", "+1", "+2"});
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_EQ(CheckedCount(group), 0);
    const struct {
        int Given, Selected;
    } cases[] = {{2, 2}, {0, 0}, {4, 4}, {5, 4}, {7, 4}, {1000, 4}, {-1, -1}, {3, 3}, {-2, -1}, {-100, -1}};
    for (const auto &c : cases) {
        // The rows run on one group, so each starts from the selection before it: 1000 leaves item
        // 4 chosen, and the -1 after it has to clear that.
        group.SetItemIndex(c.Given);
        EXPECT_EQ(group.ItemIndex(), c.Selected) << c.Given;
        EXPECT_EQ(CheckedCount(group), c.Selected < 0 ? 0 : 1) << c.Given;
        if (c.Selected >= 0) {
            EXPECT_TRUE(group.Button(c.Selected)->isChecked()) << c.Given;
        }
    }
}

// With no items there is no last one to fall back on, so the index must stay -1.
TEST(RadioGroup, EmptyGroupSelectsNothing) {
    TRadioGroup group("none");
    group.SetItemIndex(3);
    EXPECT_EQ(group.ItemIndex(), -1);
}

TEST(RadioGroup, ClickSelectsAndClickingTheSelectedItemKeepsIt) {
    TRadioGroup group("Knob mode");
    group.setGeometry(0, 0, 105, 49);
    group.SetItems({"Immediate", "Hook"});
    group.show();
    QTest::mouseClick(group.Button(1), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(group.ItemIndex(), 1);
    // A second click on the chosen button must not release it.
    QTest::mouseClick(group.Button(1), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(group.ItemIndex(), 1);
    EXPECT_TRUE(group.Button(1)->isChecked());
    QTest::mouseClick(group.Button(0), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(group.ItemIndex(), 0);
    EXPECT_EQ(CheckedCount(group), 1);
}

TEST(RadioGroup, ButtonsShareTheRoomUnderTheCaption) {
    TRadioGroup group("Octave shift");
    group.setGeometry(8, 141, 217, 41);
    group.SetColumns(5);
    group.SetItems({"-2", "-1", "0", "+1", "+2"});
    // Five columns of (217 - 10) / 5 pixels, in one row.
    for (int i = 0; i < 5; ++i) {
        // 207 / 5 is 41 after rounding down, which puts the buttons at x 8, 49, 90, 131 and 172.
        EXPECT_EQ(group.Button(i)->x(), 8 + 41 * i);
        EXPECT_EQ(group.Button(i)->width(), 41);
        EXPECT_EQ(group.Button(i)->y(), group.Button(0)->y());
    }
    // Without SetColumns the items stand below each other in one column.
    TRadioGroup two("Keyboard mode");
    two.setGeometry(16, 192, 177, 49);
    two.SetItems({"Active slot", "Selected slots"});
    EXPECT_EQ(two.Button(0)->x(), two.Button(1)->x());
    EXPECT_GT(two.Button(1)->y(), two.Button(0)->y());
    // The button's geometry is relative to the group, so the limit is the group's height.
    EXPECT_LE(two.Button(1)->geometry().bottom(), 49);
}

} // namespace
