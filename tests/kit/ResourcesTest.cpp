// SPDX-License-Identifier: GPL-3.0-or-later
#include "KitResources.h"

#include <gtest/gtest.h>

namespace {
// Indexed by bitmap slot, giving the picture number to ask the kit for. The numbers skip 3 and 4,
// so slot 1 holds picture 2, slot 2 holds picture 5 and slot 16 holds picture 19.
const int ResourceOfSlot[KitBitmapCount] = {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
// Runs in the same slot order as ResourceOfSlot. A short list would compile and leave zero entries
// at the end, so change both tables together.
const QSize SizeOfSlot[KitBitmapCount] = {{5, 5},    {5, 5},   {9, 4},   {9, 4},   {29, 32}, {21, 24},
                                          {166, 61}, {9, 6},   {9, 6},   {10, 10}, {10, 10}, {10, 10},
                                          {10, 10},  {10, 10}, {10, 10}, {10, 10}, {10, 10}};
} // namespace

// The test program keeps the kit started once; this test takes it down and up again.
TEST(KitResources, StartupAndShutdownAreCounted) {
    // The steps below count on exactly one outstanding request; with more, the single shutdown
    // would not take the kit down.
    ASSERT_TRUE(KitStarted());
    KitShutdown();
    EXPECT_FALSE(KitStarted());
    for (TKitBitmap *slot : KitBitmaps)
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(KitBitmap(7), nullptr);
    EXPECT_EQ(KitCursor(crWireDrag).shape(), Qt::ArrowCursor);

    // The load count is not reset by a shutdown, so it is compared with a baseline.
    const int loadsBefore = KitLoadCount();
    KitStartup();
    EXPECT_EQ(KitLoadCount(), loadsBefore + KitBitmapCount);
    qint64 keys[KitBitmapCount];
    for (int i = 0; i < KitBitmapCount; ++i) {
        ASSERT_NE(KitBitmaps[i], nullptr) << i;
        EXPECT_EQ(KitBitmap(ResourceOfSlot[i]), KitBitmaps[i]);
        EXPECT_EQ(KitBitmaps[i]->Picture.size(), SizeOfSlot[i]) << "resource " << ResourceOfSlot[i];
        // A pixmap's cache key identifies its contents, so an equal key later shows the same
        // picture, not a reloaded copy of equal size.
        keys[i] = KitBitmaps[i]->Picture.cacheKey();
    }
    EXPECT_EQ(KitBitmap(3), nullptr);
    EXPECT_EQ(KitBitmap(4), nullptr);

    KitStartup(); // a second request loads nothing again
    EXPECT_EQ(KitLoadCount(), loadsBefore + KitBitmapCount);
    KitShutdown(); // ... and its balancing shutdown releases nothing
    ASSERT_TRUE(KitStarted());
    for (int i = 0; i < KitBitmapCount; ++i) {
        ASSERT_NE(KitBitmaps[i], nullptr);
        EXPECT_EQ(KitBitmaps[i]->Picture.cacheKey(), keys[i]);
    }
    KitShutdown(); // an extra shutdown beyond the balance is harmless
    // One request is outstanding at this point, so the second call has nothing to release. It must
    // not drive the count below zero, or the next startup would fail to bring the kit back for the
    // tests that follow.
    KitShutdown();
    EXPECT_FALSE(KitStarted());
    KitStartup();
    EXPECT_TRUE(KitStarted());
}

TEST(KitResources, BottomLeftPixelIsTransparent) {
    for (int i = 0; i < KitBitmapCount; ++i) {
        const TKitBitmap &b = *KitBitmaps[i];
        // Converting to ARGB32 lets both pictures be read through the same alpha check, whatever
        // format the pixmap hands back.
        const QImage cut = b.Picture.toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage opaque = b.OpaquePicture.toImage().convertToFormat(QImage::Format_ARGB32);
        const int bottom = cut.height() - 1;
        EXPECT_EQ(qAlpha(cut.pixel(0, bottom)), 0) << i;
        EXPECT_EQ(qAlpha(opaque.pixel(0, bottom)), 255) << i;
        EXPECT_EQ(QColor(opaque.pixel(0, bottom)), b.TransparentColor) << i;
        // the middle of every picture is drawn
        EXPECT_EQ(qAlpha(cut.pixel(cut.width() / 2, cut.height() / 2 - 1)), 255) << i;
    }
    EXPECT_EQ(KitBitmap(7)->TransparentColor, QColor(0x9C, 0x9C, 0x9C)); // knob face on grey
}

TEST(KitResources, WireCursorsHaveTheirHotSpots) {
    struct Case {
        int number;
        QPoint hot;
    } cases[] = {{crWireInsert, {18, 14}},
                 {crWireMultiDrag, {1, 14}},
                 {crWireDrag, {2, 14}},
                 {crWireMultiInsert, {18, 14}}};
    for (const Case &c : cases) {
        const QCursor cur = KitCursor(c.number);
        EXPECT_EQ(cur.shape(), Qt::BitmapCursor);
        EXPECT_EQ(cur.hotSpot(), c.hot) << c.number;
        EXPECT_EQ(cur.pixmap().size(), QSize(32, 32));
    }
    EXPECT_EQ(KitCursor(crDefault).shape(), Qt::ArrowCursor);
    // 5 is a valid picture number but not a cursor number, so it falls back to the arrow just as
    // -1 does.
    EXPECT_EQ(KitCursor(5).shape(), Qt::ArrowCursor);
    EXPECT_EQ(KitCursor(-1).shape(), Qt::ArrowCursor);
}

TEST(KitResources, LoadKitBitmapRejectsMissingPictures) {
    // Slot 0 exists but picture 3 does not. The next line is the reverse: picture 1 exists, but 17
    // is one past the last slot, 16.
    EXPECT_THROW(LoadKitBitmap(0, 3), std::runtime_error);
    EXPECT_THROW(LoadKitBitmap(17, 1), std::out_of_range);
    ASSERT_NE(KitBitmaps[0], nullptr);
    EXPECT_EQ(KitBitmaps[0]->Picture.size(), QSize(5, 5)); // the slot kept its picture
}
