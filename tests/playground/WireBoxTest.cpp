// SPDX-License-Identifier: GPL-3.0-or-later
// The wire box: the panel in its viewport, forwarded settings, scroll bars that follow the panel.
#include "PlaygroundFixture.h"

#include "ComponentStream.h"
#include "KitResources.h"

#include <QScrollBar>

namespace {

using WireBoxTest = PlaygroundFixture;

TEST_F(WireBoxTest, PanelFillsTheClientAreaWithoutScrollBars) {
    QApplication::processEvents();
    EXPECT_EQ(Panel->parentWidget(), Box->viewport());
    EXPECT_EQ(Panel->size(), Box->viewport()->size());
    EXPECT_FALSE(Box->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(Box->verticalScrollBar()->isVisible());
    Box->resize(900, 500);
    QApplication::processEvents();
    EXPECT_EQ(Panel->size(), Box->viewport()->size());
}

TEST_F(WireBoxTest, SettingsAreForwardedBothWays) {
    Box->SetSnapX(100);
    EXPECT_EQ(Panel->SnapX(), 100);
    Panel->SetCurvedLines(false);
    EXPECT_FALSE(Box->CurvedLines());
    Box->SetWireThickness(3);
    EXPECT_EQ(Panel->WireThickness(), 3);
    Box->SetFileName("x.pch");
    EXPECT_EQ(Panel->FileName(), "x.pch");
    int calls = 0;
    Box->SetOnConnectionChange(
        [&](TWirePanel *, TConnectOp, TConnector *, TConnector *, bool &) { ++calls; });
    Add("TOscillator", "Osc0", {0, 0});
    Add("TFilter", "Filter0", {0, 60});
    Panel->ConnectPair(Jack("Osc0", "Out"), Jack("Filter0", "In"));
    EXPECT_EQ(calls, 1);
    Box->SetOnConnectionChange({}); // calls goes before the box
}

TEST_F(WireBoxTest, ModuleBeyondTheEdgeScrollsAndThePanelIsFittedAgain) {
    Add("TOscillator", "Osc0", {900, 0});
    Panel->FitToModules();
    QApplication::processEvents();
    EXPECT_EQ(Panel->width(), 1150);
    EXPECT_TRUE(Box->horizontalScrollBar()->isVisible());
    // The scroll bar took height from the client area: the panel follows it, so no vertical bar.
    EXPECT_EQ(Panel->height(), Box->viewport()->height());
    EXPECT_FALSE(Box->verticalScrollBar()->isVisible());
    Panel->DeleteAllModules();
    QApplication::processEvents();
    EXPECT_FALSE(Box->horizontalScrollBar()->isVisible());
    EXPECT_EQ(Panel->size(), Box->viewport()->size());
}

// Clearing does not hide the panel (which would send each widget on it a hide event): a module that
// held the focus hands it to the panel, and the panel is drawn again unless its owner had turned
// its drawing off.
TEST_F(WireBoxTest, ClearingHandsTheFocusToThePanelAndLeavesItsDrawingAsItWas) {
    TCustomModule *osc = Add("TOscillator", "Osc0", {0, 0});
    Add("TFilter", "Filter0", {0, 60});
    QApplication::processEvents();
    osc->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), osc);
    Panel->DeleteAllModules();
    EXPECT_EQ(Panel->ModuleCount(), 0);
    EXPECT_EQ(QApplication::focusWidget(), Panel);
    EXPECT_TRUE(Panel->isVisible());
    EXPECT_TRUE(Panel->updatesEnabled());

    Add("TOscillator", "Osc1", {0, 0});
    Panel->setUpdatesEnabled(false);
    Panel->DeleteAllModules();
    EXPECT_FALSE(Panel->updatesEnabled());
    Panel->setUpdatesEnabled(true);

    // Turned off above the panel: on again with its owner.
    Add("TOscillator", "Osc2", {0, 0});
    Box->viewport()->setUpdatesEnabled(false);
    Panel->DeleteAllModules();
    EXPECT_FALSE(Panel->updatesEnabled());
    Box->viewport()->setUpdatesEnabled(true);
    EXPECT_TRUE(Panel->updatesEnabled());
}

TEST_F(WireBoxTest, BoxIsWrittenWithItsSettingsButWithoutItsPanel) {
    Box->SetName("WireBoxPoly");
    Box->SetSnapY(30);
    const QByteArray text = ComponentToText(*Box);
    EXPECT_TRUE(text.contains("SnapY = 30"));
    EXPECT_FALSE(text.contains("SnapX"));
    EXPECT_FALSE(text.contains("TWirePanel"));
    // Read back: one panel, the one the constructor made, with the setting.
    TComponent *copy = TextToComponent(text, nullptr, nullptr);
    auto *box = dynamic_cast<TWireBox *>(copy);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->SnapY(), 30);
    EXPECT_EQ(box->ComponentCount(), 1);
    copy->Free();
}

TEST(KitClasses, TwentyOneInTheirOrder) {
    QStringList names;
    for (const TComponentClass *c : KitClasses())
        names << c->Name();
    EXPECT_EQ(names, (QStringList{"TClicker",     "TKnob",      "TSmallKnob",   "TDisplay",   "TIndicator",
                                  "TSetter",      "TConnector", "TInput",       "TOutput",    "TTextLabel",
                                  "TLabelEditor", "TEditLabel", "TWireOverlay", "TWirePanel", "TWireBox",
                                  "TModule",      "TBox",       "TSpeedButton", "TImage",     "TTrackBar",
                                  "TUpDown"}));
    EXPECT_TRUE(GetClass("TWireBox"));
}

} // namespace
