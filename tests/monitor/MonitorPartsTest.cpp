// SPDX-License-Identifier: GPL-3.0-or-later
// The window's parts on their own, without a window: the clamp of a stored window place, the
// settings values through a real file, and the names a resumed recording takes.

#include "CaptureRecorder.h"
#include "IniFile.h"
#include "MonitorFixture.h"
#include "MonitorSettings.h"
#include "Smf.h"

#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <climits>

namespace {

std::string Text(const TWindowPlace &p) {
    return std::to_string(p.Left) + "," + std::to_string(p.Top) + " " + std::to_string(p.Width) + "x" +
           std::to_string(p.Height);
}

TEST(WindowGeometryTest, EachValueIsClampedOnItsOwn) {
    const QSize small(1024, 768), wide(1920, 1080);
    const struct {
        QSize Screen;
        TWindowPlace Stored, Applied;
    } cases[] = {
        {small, {-8, -8, 640, 480}, {-8, -8, 640, 480}},       // the lowest values that stay
        {small, {-9, -9, 639, 479}, {0, 0, 640, 480}},         // one below each
        {small, {974, 718, 1040, 784}, {974, 718, 1040, 784}}, // the highest that stay
        {small, {975, 719, 1041, 785}, {0, 0, 640, 480}},      // one above each
        {small, {975, 100, 800, 600}, {0, 100, 800, 600}},     // only the value out of range moves
        {small, {100, 719, 800, 600}, {100, 0, 800, 600}},
        {small, {100, 100, 1041, 600}, {100, 100, 640, 600}},
        {small, {100, 100, 800, 785}, {100, 100, 800, 480}},
        {wide, {1870, 1030, 1936, 1096}, {1870, 1030, 1936, 1096}}, // the screen sets the bounds
        {wide, {1871, 1031, 1937, 1097}, {0, 0, 640, 480}},
        {small, {INT_MIN, INT_MAX, INT_MAX, INT_MIN}, {0, 0, 640, 480}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Text(ClampWindowGeometry(c.Stored, c.Screen)), Text(c.Applied))
            << Text(c.Stored) << " on " << c.Screen.width() << "x" << c.Screen.height();
}

TEST(MonitorSettingsTest, EveryValueComesBackFromTheFileAndMissingKeysKeepTheirValue) {
    QTemporaryDir dir;
    const QString name = dir.filePath("korvane.INI");
    TMonitorSettings saved;
    saved.Place = {-8, 30, 700, 500};
    saved.MidiIn1 = QStringLiteral("Synth Out");
    saved.MidiIn2 = QStringLiteral("Korvane's own port (JACK)");
    saved.Logfile = dir.filePath("rows.txt");
    saved.Running = true;
    saved.CaptureFile = dir.filePath("take.mid");
    saved.Recording = true;
    saved.MsgFilter = {1u << 20, 0, 0, 0x80000000u, 0, 0, 0, 7};
    saved.ChFilter = {5, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0};
    {
        TIniFile ini(name);
        saved.Save(ini, true);
        ini.UpdateFile();
    }
    TMonitorSettings read;
    read.Load(TIniFile(name));
    EXPECT_EQ(Text(read.Place), Text(saved.Place));
    EXPECT_EQ(read.MidiIn1, saved.MidiIn1);
    EXPECT_EQ(read.MidiIn2, saved.MidiIn2);
    EXPECT_EQ(read.Logfile, saved.Logfile);
    EXPECT_TRUE(read.Running);
    EXPECT_EQ(read.CaptureFile, saved.CaptureFile);
    EXPECT_TRUE(read.Recording);
    EXPECT_EQ(read.MsgFilter, saved.MsgFilter);
    EXPECT_EQ(read.ChFilter, saved.ChFilter);

    // Without the place (a maximized window), and read over values of its own: what the file
    // does not hold stays.
    QFile::remove(name);
    {
        TIniFile ini(name);
        saved.Save(ini, false);
        ini.UpdateFile();
    }
    TMonitorSettings other;
    other.Place = {2, 109, 628, 429};
    other.Load(TIniFile(name));
    EXPECT_EQ(Text(other.Place), "2,109 628x429");
    EXPECT_EQ(other.MidiIn1, saved.MidiIn1);
}

TEST(CaptureNameTest, AResumedRecordingNeverOverwritesACapture) {
    QTemporaryDir dir;
    const auto path = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    const auto make = [&](const char *name, const QByteArray &bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    EXPECT_EQ(FreshCaptureName(path("take.mid")), path("take.mid")) << "no file yet";
    make("take.mid", "");
    EXPECT_EQ(FreshCaptureName(path("take.mid")), path("take.mid")) << "an empty file holds no capture";
    make("take.mid", "MThd");
    EXPECT_EQ(FreshCaptureName(path("take.mid")), path("take-2.mid"));
    make("take-2.mid", "");
    EXPECT_EQ(FreshCaptureName(path("take.mid")), path("take-3.mid")) << "a name that exists is taken";
    make("a.b.mid", "MThd");
    EXPECT_EQ(FreshCaptureName(path("a.b.mid")), path("a.b-2.mid"));
    make("take", "MThd");
    EXPECT_EQ(FreshCaptureName(path("take")), path("take-2"));
}

// Resumed again and again, a name keeps one number that goes on; a capture that holds no event is
// used again, one still in the recording form or not readable as a capture is not.
TEST(CaptureNameTest, ANumberedNameGoesOnAndACaptureWithoutEventsIsUsedAgain) {
    QTemporaryDir dir;
    const auto path = [&](const QString &name) { return dir.filePath(name); };
    const auto make = [&](const QString &name, const QByteArray &bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const auto capture = [&](const QString &name, int events, bool finish) {
        TCaptureWriter w;
        w.Open(path(name).toStdString());
        for (int i = 0; i < events; ++i)
            w.Add(0, static_cast<std::uint32_t>(i), TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        w.Flush();
        if (finish)
            w.Finish();
        else // what a kill leaves: the recording form
            QFile::copy(path(name), path(name + ".copy"));
    };
    capture("take-2.mid", 1, true);
    capture("take-9.mid", 1, true);
    make("take-10.mid", "MThd");
    capture("take-20.mid", 0, true);
    capture("rec.mid", 0, false);
    QFile::rename(path("rec.mid.copy"), path("left.mid"));
    make("2024-05-01.mid", "MThd");
    make("b-0.mid", "MThd");
    const struct {
        const char *Name, *Fresh;
    } cases[] = {
        {"take-2.mid", "take-3.mid"}, {"take-9.mid", "take-11.mid"},          {"take-20.mid", "take-20.mid"},
        {"left.mid", "left-2.mid"},   {"2024-05-01.mid", "2024-05-01-2.mid"}, {"b-0.mid", "b-0-2.mid"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FreshCaptureName(path(c.Name)).toStdString(), path(c.Fresh).toStdString());
}

// The selection guard belongs to each window: a window that selects a row while another is
// selecting one (here because it follows the other's selection) still shows it.
TEST_F(MonitorTest, AWindowSelectsItsRowWhileAnotherIsSelecting) {
    Open();
    TFormMain other(nullptr, Backend);
    QObject::connect(W->StringGridInterpreted->selectionModel(), &QItemSelectionModel::currentRowChanged,
                     &other,
                     [&](const QModelIndex &current) { other.StringGridSelectCell(current.row() + 1); });
    W->Magnifier->SpinButtonDown->click();
    EXPECT_EQ(W->Rows->SelectedRow, 2);
    EXPECT_EQ(other.Rows->SelectedRow, 2);
    EXPECT_EQ(other.StringGridRaw->selectionModel()->selectedRows().value(0).row(), 1);
    EXPECT_EQ(other.StringGridInterpreted->selectionModel()->selectedRows().value(0).row(), 1);
    other.close();
}

} // namespace
