// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kit's shared pictures and wire cursors. KitStartup/KitShutdown are counted: only the first
// start-up loads, only the shutdown that balances every start-up releases. Call KitStartup after
// the QApplication exists and before any kit control is created.

#include <QColor>
#include <QCursor>
#include <QPixmap>

#include <array>
#include <vector>

class TComponentClass;

// One shared picture. Picture has its transparent colour (the bottom-left pixel) cut away;
// OpaquePicture keeps every pixel, for controls whose window shape does the clipping.
struct TKitBitmap {
    QPixmap Picture;
    QPixmap OpaquePicture;
    QColor TransparentColor;
    int Width() const { return Picture.width(); }
    int Height() const { return Picture.height(); }
};

constexpr int KitBitmapCount = 17;
// Slot i holds resource number 1, 2, then i + 3 (5..19); nullptr while the kit is not started.
extern std::array<TKitBitmap *, KitBitmapCount> KitBitmaps;

// Screen cursor numbers of the kit; 0 is the platform's default arrow.
enum TKitCursor {
    crDefault = 0,
    crWireInsert = 1,
    crWireMultiDrag = 2,
    crWireDrag = 3,
    crWireMultiInsert = 4
};

// Start-up also registers the kit's classes (KitClasses, in that order); shutdown unregisters
// them and frees the components the application owns (the label editor).
void KitStartup();
void KitShutdown();
bool KitStarted();
std::vector<const TComponentClass *> KitClasses();

// Loads resource ":/kit/<resourceNumber>.png" into the slot (creating the slot's object when
// empty). Throws std::runtime_error when the resource is missing.
void LoadKitBitmap(int slot, int resourceNumber);

// The picture with that resource number (1, 2, 5..19), or nullptr when it is not loaded.
const TKitBitmap *KitBitmap(int resourceNumber);
// Picture (transparent colour cut away) by resource number; a null pixmap when not loaded.
QPixmap KitPicture(int resourceNumber);

// Cursor by number (0..4); the default arrow for 0, unknown numbers, or before start-up.
QCursor KitCursor(int number);

// How many pictures have been loaded since the program started (for checking the counting).
int KitLoadCount();
