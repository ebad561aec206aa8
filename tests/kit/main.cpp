// Widget tests need a QApplication and the kit's pictures for their whole run.
#include "KitResources.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    KitStartup();
    const int rc = RUN_ALL_TESTS();
    KitShutdown();
    return rc;
}
