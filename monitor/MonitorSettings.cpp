// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonitorSettings.h"

#include "IniFile.h"

#include <algorithm>

namespace {
// Moves the main window's settings between plain fields and one section of the settings file, and
// corrects window places that do not suit a screen. Loading passes the current value of a field as
// the default of its read, so defaults live in the struct and not here. A full save goes through
// the same group writers that store single changes, so both use the same keys. The two geometry
// functions touch neither the file nor the settings: the caller applies them to a place it has
// loaded.
const QString kSection = QStringLiteral("Settings");

// A flag is stored as a number: 0 is false, any other number true. The default travels as 1 or 0.
bool ReadBool(const TIniFile &ini, const QString &key, bool def) {
    return ini.ReadInteger(kSection, key, def ? 1 : 0) != 0;
}

// The eight words have keys numbered from 0. The casts through int keep the bits: 0x80000000 is
// stored as -2147483648 and comes back as 0x80000000.
void ReadWords(const TIniFile &ini, const char *key, TFilterSet &words) {
    for (int i = 0; i < 8; ++i)
        words[i] = static_cast<std::uint32_t>(ini.ReadInteger(
            kSection, QString::fromLatin1(key) + QString::number(i), static_cast<int>(words[i])));
}

QString UnfinishedKey(int n) {
    return QStringLiteral("UnfinishedCapture%1").arg(n);
}

void WriteWords(TIniFile &ini, const char *key, const TFilterSet &words) {
    // A word with bit 31 set is written as a negative number.
    for (int i = 0; i < 8; ++i)
        ini.WriteInteger(kSection, QString::fromLatin1(key) + QString::number(i), static_cast<int>(words[i]));
}
} // namespace

void TMonitorSettings::Load(const TIniFile &ini) {
    Place.Left = ini.ReadInteger(kSection, QStringLiteral("Left"), Place.Left);
    Place.Top = ini.ReadInteger(kSection, QStringLiteral("Top"), Place.Top);
    Place.Width = ini.ReadInteger(kSection, QStringLiteral("Width"), Place.Width);
    Place.Height = ini.ReadInteger(kSection, QStringLiteral("Height"), Place.Height);
    ScalePercent = ini.ReadInteger(kSection, QStringLiteral("Scale"), ScalePercent);
    MidiIn1 = ini.ReadString(kSection, QStringLiteral("MidiIn1"), MidiIn1);
    MidiIn2 = ini.ReadString(kSection, QStringLiteral("MidiIn2"), MidiIn2);
    Logfile = ini.ReadString(kSection, QStringLiteral("Logfile"), Logfile);
    Running = ReadBool(ini, QStringLiteral("Running"), Running);
    CaptureFile = ini.ReadString(kSection, QStringLiteral("CaptureFile"), CaptureFile);
    Recording = ReadBool(ini, QStringLiteral("Recording"), Recording);
    CaptureFolder = ini.ReadString(kSection, QStringLiteral("CaptureFolder"), CaptureFolder);
    ExportFolder = ini.ReadString(kSection, QStringLiteral("ExportFolder"), ExportFolder);
    // The list is replaced only when the first entry has a name; otherwise the names already in
    // the field stay. Reading stops at the first gap, so an entry behind an empty one is not seen.
    if (!ini.ReadString(kSection, UnfinishedKey(1), QString()).isEmpty()) {
        UnfinishedCaptures.clear();
        for (int n = 1;; ++n) {
            const QString name = ini.ReadString(kSection, UnfinishedKey(n), QString());
            if (name.isEmpty())
                break;
            UnfinishedCaptures.append(name);
        }
    }
    ReadWords(ini, "MsgFilter", MsgFilter);
    ReadWords(ini, "ChFilter", ChFilter);
    const int limit = ini.ReadInteger(kSection, QLatin1String(kHistoryLimitKey), -1);
    // The sign is tested before the cast, as -1 would turn into 4294967295. Zero, a negative
    // number and a missing key all leave the limit alone.
    if (limit > 0)
        HistoryLimitMiB = std::max<std::uint32_t>(static_cast<std::uint32_t>(limit), kMinHistoryLimitMiB);
}

void TMonitorSettings::Save(TIniFile &ini, bool withPlace) const {
    if (withPlace)
        SavePlace(ini, Place, ScalePercent);
    SaveInputs(ini, MidiIn1, MidiIn2);
    ini.WriteString(kSection, QStringLiteral("Logfile"), Logfile);
    SaveRunning(ini, Running);
    SaveRecording(ini, CaptureFile, Recording, UnfinishedCaptures);
    ini.WriteString(kSection, QStringLiteral("CaptureFolder"), CaptureFolder);
    ini.WriteString(kSection, QStringLiteral("ExportFolder"), ExportFolder);
    WriteWords(ini, "MsgFilter", MsgFilter);
    WriteWords(ini, "ChFilter", ChFilter);
    ini.WriteInteger(kSection, QLatin1String(kHistoryLimitKey), static_cast<int>(HistoryLimitMiB));
}

// The names are numbered from 1 without gaps, so an empty name in the list would hide those after
// it from Load. With three entries stored and one name given, entry 1 is written, 2 and 3 are
// emptied, and the loop stops at 4. An empty list, the default, empties them all.
void TMonitorSettings::SaveRecording(TIniFile &ini, const QString &captureFile, bool recording,
                                     const QStringList &unfinished) {
    ini.WriteString(kSection, QStringLiteral("CaptureFile"), captureFile);
    ini.WriteInteger(kSection, QStringLiteral("Recording"), recording ? 1 : 0);
    int n = 1;
    for (const QString &name : unfinished)
        ini.WriteString(kSection, UnfinishedKey(n++), name);
    // What is left of a longer list is emptied: an empty entry, or none, ends the list.
    for (; !ini.ReadString(kSection, UnfinishedKey(n), QString()).isEmpty(); ++n)
        ini.WriteString(kSection, UnfinishedKey(n), QString());
}

void TMonitorSettings::SavePlace(TIniFile &ini, const TWindowPlace &place, int scalePercent) {
    ini.WriteInteger(kSection, QStringLiteral("Left"), place.Left);
    ini.WriteInteger(kSection, QStringLiteral("Top"), place.Top);
    ini.WriteInteger(kSection, QStringLiteral("Width"), place.Width);
    ini.WriteInteger(kSection, QStringLiteral("Height"), place.Height);
    // An unknown scale (0) is not written, so a scale stored earlier stays in the file.
    if (scalePercent > 0)
        ini.WriteInteger(kSection, QStringLiteral("Scale"), scalePercent);
}

void TMonitorSettings::SaveInputs(TIniFile &ini, const QString &midiIn1, const QString &midiIn2) {
    ini.WriteString(kSection, QStringLiteral("MidiIn1"), midiIn1);
    ini.WriteString(kSection, QStringLiteral("MidiIn2"), midiIn2);
}

void TMonitorSettings::SaveRunning(TIniFile &ini, bool running) {
    ini.WriteInteger(kSection, QStringLiteral("Running"), running ? 1 : 0);
}

// The screen is taken to start at 0,0. On 1920 x 1080, a left of 1900 exceeds 1870 and becomes 0,
// while -8 and a width of 1936 are kept. A size out of range falls back to the smallest, not to
// the nearest allowed.
TWindowPlace ClampWindowGeometry(TWindowPlace p, const QSize &screen) {
    if (p.Left < -8 || p.Left > screen.width() - 50)
        p.Left = 0;
    if (p.Top < -8 || p.Top > screen.height() - 50)
        p.Top = 0;
    if (p.Width < 640 || p.Width > screen.width() + 16)
        p.Width = 640;
    if (p.Height < 480 || p.Height > screen.height() + 16)
        p.Height = 480;
    return p;
}

// The size is settled first because the position depends on it. On a screen from x 1920, 1280
// wide, a window 800 wide at 3000 moves to 1920 + 1280 - 800 = 2400. The outer max wins: if
// minimum is larger than the screen, the window starts at the screen's left or top edge and
// reaches past the opposite one.
TWindowPlace FitOnScreen(TWindowPlace p, const QRect &screen, const QSize &minimum) {
    p.Width = std::max(std::min(p.Width, screen.width()), minimum.width());
    p.Height = std::max(std::min(p.Height, screen.height()), minimum.height());
    p.Left = std::max(std::min(p.Left, screen.x() + screen.width() - p.Width), screen.x());
    p.Top = std::max(std::min(p.Top, screen.y() + screen.height() - p.Height), screen.y());
    return p;
}
