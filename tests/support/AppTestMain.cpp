// SPDX-License-Identifier: GPL-3.0-or-later
// Main of the tests that need the program's application object (it reports unhandled errors).
#include "ErrorReport.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // also when ctest lists the tests
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
