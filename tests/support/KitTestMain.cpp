// SPDX-License-Identifier: GPL-3.0-or-later
// Main of the widget tests: a QApplication on the offscreen platform and the kit's pictures,
// which the lamps and knobs need.
#include "KitResources.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    // Offscreen, also when ctest lists the tests; a run under a real X server (Xvfb) asks for xcb.
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KitStartup();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    KitShutdown();
    return rc;
}
