// SPDX-License-Identifier: GPL-3.0-or-later
#include "KitResources.h"

#include "Connector.h"
#include "Display.h"
#include "Indicator.h"
#include "Knob.h"
#include "Labels.h"
#include "Module.h"
#include "StdControls.h"
#include "WireOverlay.h"
#include "WireBox.h"
#include "WirePanel.h"

#include <QBitmap>
#include <QImage>

#include <stdexcept>

// Holds the pictures and cursors shared by the kit and registers its component classes. KitStartup
// and KitShutdown are counted in pairs: the first start loads and registers everything, and the
// last shutdown takes it down again. In between, KitBitmap, KitPicture and KitCursor serve the
// shared tables by number. Pointers from KitBitmap are valid only until the last shutdown.
std::array<TKitBitmap *, KitBitmapCount> KitBitmaps{};

namespace {
int StartCount = 0;
int LoadCount = 0;
std::array<QCursor, 5> Cursors;
bool CursorsInstalled = false;

// Closes the gap in the resource numbers: 1 and 2 use slots 0 and 1, and 5 to 19 use slots 2 to
// 16. The loop in KitStartup applies the same offset of 3 in reverse, so the two must change
// together.
int SlotOfResource(int resourceNumber) {
    if (resourceNumber == 1 || resourceNumber == 2)
        return resourceNumber - 1;
    if (resourceNumber >= 5 && resourceNumber <= 19)
        return resourceNumber - 3;
    return -1;
}

QImage LoadResourceImage(const QString &name) {
    QImage image(QStringLiteral(":/kit/%1.png").arg(name));
    // A missing picture throws instead of yielding an empty image, which makes KitStartup fail as
    // a whole.
    if (image.isNull())
        throw std::runtime_error(QStringLiteral("Resource %1 not found").arg(name).toStdString());
    return image;
}

QCursor LoadCursor(const char *name, int hotX, int hotY) {
    return QCursor(QPixmap::fromImage(LoadResourceImage(QString::fromLatin1(name))), hotX, hotY);
}
} // namespace

void LoadKitBitmap(int slot, int resourceNumber) {
    if (slot < 0 || slot >= KitBitmapCount)
        throw std::out_of_range("Kit picture slot out of range");
    // The image is loaded before the slot is touched, so a failed load leaves the old picture in
    // place.
    const QImage source =
        LoadResourceImage(QString::number(resourceNumber)).convertToFormat(QImage::Format_RGB32);
    // An existing entry is refilled, not replaced, so pointers already handed out by KitBitmap
    // stay valid.
    if (!KitBitmaps[slot])
        KitBitmaps[slot] = new TKitBitmap;
    TKitBitmap &b = *KitBitmaps[slot];
    // The bottom left pixel defines the transparent colour. Pixels of that colour are masked out
    // of Picture, while OpaquePicture keeps them.
    const QRgb key = source.pixel(0, source.height() - 1);
    b.TransparentColor = QColor::fromRgb(key);
    b.OpaquePicture = QPixmap::fromImage(source);
    b.Picture = QPixmap::fromImage(source);
    b.Picture.setMask(QBitmap::fromImage(source.createMaskFromColor(key, Qt::MaskInColor)));
    ++LoadCount;
}

// The classes that patches and module libraries may name, in the order they are registered. The
// wiring classes take their places in this list as they come: TConnector, TInput and TOutput after
// TSetter; TWireOverlay, TWirePanel, TWireBox and TModule after TEditLabel.
std::vector<const TComponentClass *> KitClasses() {
    return {&TClicker::StaticClass(),     &TKnob::StaticClass(),        &TSmallKnob::StaticClass(),
            &TDisplay::StaticClass(),     &TIndicator::StaticClass(),   &TSetter::StaticClass(),
            &TConnector::StaticClass(),   &TInput::StaticClass(),       &TOutput::StaticClass(),
            &TTextLabel::StaticClass(),   &TLabelEditor::StaticClass(), &TEditLabel::StaticClass(),
            &TWireOverlay::StaticClass(), &TWirePanel::StaticClass(),   &TWireBox::StaticClass(),     &TModule::StaticClass(),
            &TBox::StaticClass(),         &TSpeedButton::StaticClass(), &TImage::StaticClass(),
            &TTrackBar::StaticClass(),    &TUpDown::StaticClass()};
}

static void InitKitResources() {
    // The pictures live in this static library; make sure its resource object is linked in.
    Q_INIT_RESOURCE(kit);
}

void KitStartup() {
    // Later calls only raise the count; each still needs its own KitShutdown.
    if (StartCount++ > 0)
        return;
    try {
        InitKitResources();
        LoadKitBitmap(0, 1);
        LoadKitBitmap(1, 2);
        for (int i = 2; i < KitBitmapCount; ++i)
            LoadKitBitmap(i, i + 3);
        Cursors[crDefault] = QCursor(Qt::ArrowCursor);
        Cursors[crWireInsert] = LoadCursor("_cursor_insert", 18, 14);
        Cursors[crWireMultiDrag] = LoadCursor("_cursor_multidrag", 1, 14);
        Cursors[crWireDrag] = LoadCursor("_cursor_drag", 2, 14);
        Cursors[crWireMultiInsert] = LoadCursor("_cursor_multiinsert", 18, 14);
        CursorsInstalled = true;
        // Registration comes after all loading, so a missing picture or cursor throws before any
        // class is registered.
        for (const TComponentClass *c : KitClasses())
            RegisterClass(*c);
    } catch (...) {
        // Takes back this start, so KitStarted stays false and a later KitStartup tries again.
        // Pictures loaded so far stay, and LoadKitBitmap reuses their entries.
        --StartCount;
        throw;
    }
}

void KitShutdown() {
    if (StartCount == 0)
        return; // unbalanced shutdown: nothing was started
    if (--StartCount > 0)
        return;
    // The label editor lives as long as the application's use of the kit.
    DestroyApplicationComponents();
    // Runs after the application's components are destroyed and before the pictures are deleted.
    for (const TComponentClass *c : KitClasses())
        UnRegisterClass(*c);
    for (auto &slot : KitBitmaps) {
        delete slot;
        // Cleared so that KitBitmap returns nullptr after shutdown and a later start allocates
        // afresh.
        slot = nullptr;
    }
    // QCursor objects holding pictures must not outlive the GUI application.
    Cursors = {};
    CursorsInstalled = false;
}

bool KitStarted() {
    return StartCount > 0;
}

// Returns nullptr for a number without a slot and also while the pictures are not loaded, so
// callers must check.
const TKitBitmap *KitBitmap(int resourceNumber) {
    const int slot = SlotOfResource(resourceNumber);
    return slot < 0 ? nullptr : KitBitmaps[slot];
}

QPixmap KitPicture(int resourceNumber) {
    const TKitBitmap *b = KitBitmap(resourceNumber);
    return b ? b->Picture : QPixmap();
}

QCursor KitCursor(int number) {
    // Before startup, after shutdown or for an unknown number the plain arrow is returned, so
    // callers need no check.
    if (!CursorsInstalled || number < 0 || number >= static_cast<int>(Cursors.size()))
        return QCursor(Qt::ArrowCursor);
    return Cursors[number];
}

int KitLoadCount() {
    // Counts loads over the whole run; KitShutdown does not reset it, so a second full start adds
    // to it.
    return LoadCount;
}
