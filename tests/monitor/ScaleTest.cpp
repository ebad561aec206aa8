// SPDX-License-Identifier: GPL-3.0-or-later
// The window's place at another scale factor: the whole program runs on a screen of 1920 x 1080
// pixels shown at twice the scale, 960 x 540 to the windows (QT_SCALE_FACTOR=2).

#include "ErrorReport.h"
#include "FakeMidiBackend.h"
#include "FrmMain.h"
#include "HistoryTable.h"
#include "HistoryWindow.h"
#include "KitResources.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A place saved at another scale factor that lands partly off the screen is moved and, where it
// must be, made smaller to fit the screen it lands on; saved at this scale (or by a version that
// did not say), the single-screen rules alone apply, as they always did.
TEST(Scale, APlaceSavedAtAnotherScaleIsKeptOnTheScreen) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->devicePixelRatio(), 2.0);
    const QRect room = screen->availableGeometry();
    ASSERT_EQ(room, QRect(0, 0, 960, 540));
    QTemporaryDir dir;
    IniFileName = dir.filePath("korvane.INI");
    auto backend = std::make_shared<TFakeMidiBackend>();
    const struct {
        const char *Scale;
        QRect Stored;
        bool Kept;
    } cases[] = {
        {"Scale=100\r\n", {600, 300, 800, 500}, false},
        {"Scale=100\r\n", {-8, 200, 900, 530}, false},
        {"Scale=200\r\n", {600, 300, 800, 500}, true},
        {"", {600, 300, 800, 500}, true},
    };
    for (const auto &c : cases) {
        const QRect s = c.Stored;
        SCOPED_TRACE(std::string(c.Scale) + std::to_string(s.x()));
        WriteAll(IniFileName, QStringLiteral("[Settings]\r\nLeft=%1\r\nTop=%2\r\nWidth=%3\r\nHeight=%4\r\n%5")
                                  .arg(s.x())
                                  .arg(s.y())
                                  .arg(s.width())
                                  .arg(s.height())
                                  .arg(QString::fromLatin1(c.Scale))
                                  .toLatin1());
        TFormMain w(nullptr, backend);
        if (c.Kept) {
            EXPECT_EQ(QRect(w.pos(), w.size()), s);
        } else {
            EXPECT_TRUE(room.contains(QRect(w.pos(), w.size())))
                << w.x() << "," << w.y() << " " << w.width() << "x" << w.height();
            EXPECT_EQ(w.size(), s.size().boundedTo(room.size()).expandedTo(w.minimumSize()));
        }
        w.close();
        EXPECT_TRUE(ReadAll(IniFileName).contains("Scale=200\r\n")) << "saved with the scale it was taken at";
    }
}

// At twice the scale the grids keep their 15-pixel pitch, and their letters fit a row whole.
TEST(Scale, TheGridsLettersFitTheirRows) {
    QTemporaryDir dir;
    IniFileName = dir.filePath("korvane.INI");
    TFormMain w(nullptr, std::make_shared<TFakeMidiBackend>());
    w.show();
    QCoreApplication::processEvents();
    for (const QTableView *grid : {w.StringGridRaw, w.StringGridInterpreted, w.HistoryWindow->Table->View}) {
        const int pitch = grid->verticalHeader()->defaultSectionSize();
        const QFontMetrics text(grid->font());
        EXPECT_LE(text.ascent() + text.descent(), pitch - 1) << grid->objectName().toStdString();
        if (grid != w.HistoryWindow->Table->View) {
            EXPECT_EQ(pitch, 15);
        }
    }
    w.close();
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir config;
    const QString screens = config.filePath("screens.json");
    {
        QFile f(screens);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        f.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1920, "height": 1080}]})");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
    qputenv("QT_SCALE_FACTOR", "2");
    TApplication app(argc, argv);
    KitStartup();
    const int rc = RUN_ALL_TESTS();
    KitShutdown();
    return rc;
}
