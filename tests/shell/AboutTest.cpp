// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrmAbout.h"

#include <QLabel>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {
// Checks the about window: the texts it takes from the version table, its fixed layout, and the
// clicks and keys that close it. ReadVersionInfo fills the shared VersionValues and a form built
// afterwards shows them, so a test that needs other values loads them before it builds its form.
// The fixture loads the built-in values again around each test, because one test replaces them and
// would otherwise leave "Unknown" behind for the next.
class AboutTest : public ::testing::Test {
protected:
    void SetUp() override { ReadVersionInfo(); }
    void TearDown() override { ReadVersionInfo(); }
};

TEST_F(AboutTest, BuiltInVersionInformationFillsEveryField) {
    TFormAbout about;
    EXPECT_EQ(about.StaticTexts[7]->text(), QStringLiteral("Korvane"));
    EXPECT_EQ(about.StaticTexts[6]->text(), QStringLiteral("korvane"));
    EXPECT_FALSE(about.StaticTexts[2]->text().isEmpty());
    EXPECT_EQ(about.StaticTexts[2]->text(), about.StaticTexts[8]->text());
    for (int i = 0; i < VersionKeyCount; ++i)
        EXPECT_NE(VersionValues[i], QStringLiteral("Unknown")) << VersionKeys[i];
}

TEST_F(AboutTest, MissingOrEmptyValuesShowUnknown) {
    // One value present, one empty, and one under a key that differs only in case: the lookup is
    // case-sensitive, so field 7 counts as missing.
    TVersionTable table{{"CompanyName", "Acme"}, {"Comments", ""}, {"productname", "wrong case"}};
    ReadVersionInfo(&table);
    TFormAbout about;
    EXPECT_EQ(about.StaticTexts[0]->text(), QStringLiteral("Acme"));
    EXPECT_EQ(about.StaticTexts[9]->text(), QStringLiteral("Unknown"));
    EXPECT_EQ(about.StaticTexts[7]->text(), QStringLiteral("Unknown"));

    // A null table is not the same as no argument: it turns every value to "Unknown" instead of
    // loading the built-in ones.
    ReadVersionInfo(nullptr);
    TFormAbout none;
    for (int i = 0; i < VersionKeyCount; ++i)
        EXPECT_EQ(none.StaticTexts[i]->text(), QStringLiteral("Unknown")) << VersionKeys[i];
}

TEST_F(AboutTest, LayoutAndColours) {
    TFormAbout about;
    EXPECT_EQ(about.size(), QSize(571, 306));
    EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(about.palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(about.ImageLogo->geometry(), QRect(16, 24, 320, 240));
    EXPECT_FALSE(about.ImageLogo->pixmap().isNull());
    EXPECT_EQ(about.Labels[0]->text(), QStringLiteral("Company"));
    EXPECT_EQ(about.Labels[9]->text(), QStringLiteral("Comments"));
    EXPECT_EQ(about.StaticTexts[9]->pos(), QPoint(432, 244));
    EXPECT_EQ(about.LabelThanks->text(), QStringLiteral("Thanks to :"));
    EXPECT_EQ(about.LabelThanks->pos(), QPoint(11, 280));
    EXPECT_EQ(about.LabelAcknowledgement->pos(), QPoint(75, 280));
    EXPECT_TRUE(about.LabelAcknowledgement->text().contains(QStringLiteral("RtMidi")));
    EXPECT_TRUE(about.LabelAcknowledgement->text().contains(QStringLiteral("Qt")));
    EXPECT_EQ(about.StaticTexts[0]->palette().color(QPalette::WindowText), QColor(Qt::yellow));
}

TEST_F(AboutTest, ClickAnywhereCloses) {
    TFormAbout about;
    // Child widgets receive the click themselves, so each kind has to pass it on to the form.
    QList<QWidget *> targets{
        &about,          about.Panel,         about.ImageLogo, about.LabelAcknowledgement, about.LabelThanks,
        about.Labels[3], about.StaticTexts[5]};
    for (QWidget *target : targets) {
        // The previous click hid the form, so it is shown again for each target.
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_FALSE(about.isVisible())
            << target->metaObject()->className() << " " << target->objectName().toStdString();
    }
}

TEST_F(AboutTest, EscAndEnterCloseButNotWithModifier) {
    TFormAbout about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QTest::keyClick(&about, Qt::Key_Escape, Qt::ShiftModifier);
    QTest::keyClick(&about, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(about.isVisible());
    for (auto key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        about.show();
        // Qt reports the keypad's Enter with KeypadModifier, which must not block closing as Shift
        // and Ctrl do.
        QTest::keyClick(&about, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_FALSE(about.isVisible()) << key;
    }
}

TEST_F(AboutTest, ShowModalReturnsWhenClicked) {
    TFormAbout about;
    // Queued first because ShowModal blocks: the click runs inside its event loop, and without a
    // close the test would hang.
    QTimer::singleShot(0, &about, [&] { QTest::mouseClick(about.ImageLogo, Qt::LeftButton); });
    about.ShowModal();
    EXPECT_FALSE(about.isVisible());
}
} // namespace
