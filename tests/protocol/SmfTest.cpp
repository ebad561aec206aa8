// SPDX-License-Identifier: GPL-3.0-or-later
// Standard MIDI Files: captures written and read back, files of other programs, damaged files,
// and a writer that dies before it finishes.

#include "SmfTestSupport.h"

#include <sys/wait.h>
#include <tuple>

using namespace smftest;

namespace {

class Smf : public TSmfTest {};

TEST_F(Smf, CaptureReadsBackAsRecordedInTwoNamedTracks) {
    const std::string path = (Dir / "c.mid").string();
    const std::vector<Ev> evs = Sample();
    {
        TCaptureWriter w;
        w.Open(path);
        for (const Ev &e : evs)
            w.Add(e.Source, e.Time, FromEv(e));
        w.Flush();
        EXPECT_EQ(ReadAll(path), evs) << "the recording form";
        w.Finish();
        w.Finish(); // idempotent
        EXPECT_FALSE(w.IsOpen());
    }
    EXPECT_FALSE(fs::exists(path + ".finishing"));
    const Bytes b = FileBytes(path);
    ASSERT_GT(b.size(), 30u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 14),
              (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x03, 0xE8}));
    EXPECT_EQ(Bytes(b.begin() + 22, b.begin() + 28), (Bytes{0x00, 0xFF, 0x03, 0x02, 'n', 'm'}));

    // Final form: each track in order of time, merged by time; equal times keep nm before pc.
    std::vector<Ev> merged = evs;
    std::stable_sort(merged.begin(), merged.end(), [](const Ev &a, const Ev &b) {
        return a.Time != b.Time ? a.Time < b.Time : a.Source > b.Source;
    });
    EXPECT_EQ(ReadAll(path), merged);
}

// Every event keeps its own time however late its input is taken after the other: nm written up
// to 1 s before pc's events of 200, 300 and 400 ms come, and these read back at 200, 300 and
// 400 ms, in the recording as in the finished file, without a marker; each input's own order is
// kept, equal times too. Times to the microsecond; gaps are markers that read back as gaps.
TEST_F(Smf, EveryEventKeepsItsTimeHoweverLateItsInputIsTaken) {
    const std::string path = (Dir / "late.mid").string();
    using Rec = std::vector<std::tuple<int, std::uint64_t, int>>;
    const auto key = [](const TMyMidiEvent &e) {
        return e.IsGap() ? -static_cast<int>(e.GapKind) : e.DataByte1;
    };
    const auto read = [&] {
        Rec r;
        ReadSmfFile(path, 1, [&](TCaptureEvent &&e) {
            EXPECT_EQ(e.Event.TimeStampUs, e.TimeUs);
            r.emplace_back(e.SourceIndex, e.TimeUs, key(e.Event));
        });
        return r;
    };
    const auto note = [](std::uint8_t k) { return TMyMidiEvent::Short(0x90, k, 0x40); };
    TCaptureWriter w;
    w.Open(path);
    Rec expected;
    for (std::uint8_t i = 0; i <= 10; ++i) {
        w.AddUs(1, 100'000u * i + 7, note(i));
        expected.emplace_back(1, 100'000u * i + 7, i);
    }
    w.AddUs(1, 1'000'007, TMyMidiEvent::Gap(TGapKind::MissedCycles, 2, 10'667));
    expected.emplace_back(1, 1'000'007, -static_cast<int>(TGapKind::MissedCycles));
    w.Flush();
    ASSERT_EQ(read(), expected) << "nm is written up to 1 s";
    for (std::uint8_t i = 0; i < 3; ++i) {
        w.AddUs(0, 200'000u + 100'000u * i, note(static_cast<std::uint8_t>(100 + i)));
        expected.emplace_back(0, 200'000u + 100'000u * i, 100 + i);
    }
    w.AddUs(0, 400'000, note(103)); // the same time, after it
    expected.emplace_back(0, 400'000, 103);
    w.AddUs(1, 1'100'000, note(11));
    expected.emplace_back(1, 1'100'000, 11);
    w.Flush();
    // Merged by time, nm first on equal times; each input in its own order.
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
        return std::get<1>(a) != std::get<1>(b) ? std::get<1>(a) < std::get<1>(b)
                                                : std::get<0>(a) > std::get<0>(b);
    });
    EXPECT_EQ(read(), expected) << "the recording";
    w.Finish();
    EXPECT_EQ(read(), expected) << "the finished file";
}

// At a limit of the format (here one of 40 bytes a track) a capture takes no more of that input:
// the event that would pass it is refused and left out, the other input goes on, and the capture
// finishes whole with every event it took.
TEST_F(Smf, AFullCaptureRefusesTheEventThatWouldPassTheLimitAndFinishesWhole) {
    const std::string path = (Dir / "full.mid").string();
    TCaptureWriter w(40);
    w.Open(path);
    std::vector<Ev> taken;
    // A note a millisecond after the last takes 5 bytes (the first 4): 8 fit in 40.
    for (std::uint32_t t = 0;; ++t) {
        const Ev e{1, t, {0x90, static_cast<std::uint8_t>(t), 0x40}};
        try {
            w.Add(e.Source, e.Time, FromEv(e));
        } catch (const ECaptureFull &full) {
            EXPECT_NE(std::string(full.what()).find("full.mid"), std::string::npos) << full.what();
            break;
        }
        taken.push_back(e);
    }
    ASSERT_EQ(taken.size(), 8u);
    const Ev pc{0, 3, {0xB0, 0x07, 0x64}};
    w.Add(pc.Source, pc.Time, FromEv(pc));
    taken.insert(taken.begin() + 4, pc);
    EXPECT_EQ(w.EventCount(), 9u);
    w.Flush();
    EXPECT_EQ(ReadAll(path), taken) << "the recording";
    w.Finish();
    EXPECT_EQ(StrictTracks(FileBytes(path)), 2);
    EXPECT_EQ(ReadAll(path), taken) << "the finished file";
}

TEST_F(Smf, OpenNamesThePathAndTheReason) {
    TCaptureWriter w;
    try {
        w.Open((Dir / "no" / "such.mid").string());
        FAIL() << "opened";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find((Dir / "no" / "such.mid").string()), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(w.IsOpen());
}

// The writer dies after a flush, with more events pending: the file reads up to the flush. Cut at any
// byte (a death during the write itself) it still reads, each input as a prefix of its events.
TEST_F(Smf, WriterKilledBeforeFinishLeavesAReadableFile) {
    const std::string path = (Dir / "killed.mid").string();
    const std::vector<Ev> evs = Sample();
    const std::size_t flushed = evs.size() - 3;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TCaptureWriter w;
        w.Open(path);
        for (std::size_t i = 0; i < evs.size(); ++i) {
            if (i == flushed)
                w.Flush();
            w.Add(evs[i].Source, evs[i].Time, FromEv(evs[i]));
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ReadAll(path), std::vector<Ev>(evs.begin(), evs.begin() + static_cast<long>(flushed)));

    // Each input's events are a prefix of what it flushed: whole events only, in its order.
    const auto ofInput = [](const std::vector<Ev> &all, int source) {
        std::vector<Ev> one;
        std::copy_if(all.begin(), all.end(), std::back_inserter(one),
                     [&](const Ev &e) { return e.Source == source; });
        return one;
    };
    const std::vector<Ev> written(evs.begin(), evs.begin() + static_cast<long>(flushed));
    const Bytes whole = FileBytes(path);
    for (std::size_t n = 22; n <= whole.size(); ++n) {
        std::vector<Ev> got;
        ASSERT_NO_THROW(got = ReadBytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)))) << n;
        for (const int source : {0, 1}) {
            const std::vector<Ev> mine = ofInput(got, source), all = ofInput(written, source);
            ASSERT_LE(mine.size(), all.size()) << "cut at " << n;
            for (std::size_t i = 0; i < mine.size(); ++i)
                ASSERT_EQ(mine[i], all[i]) << "cut at " << n;
        }
    }
}

// Bytes of an SMF built by hand.
struct TFile {
    Bytes B;
    TFile(unsigned format, unsigned tracks, unsigned division) {
        B = {'M',
             'T',
             'h',
             'd',
             0,
             0,
             0,
             6,
             0,
             static_cast<std::uint8_t>(format),
             0,
             static_cast<std::uint8_t>(tracks),
             static_cast<std::uint8_t>(division >> 8),
             static_cast<std::uint8_t>(division)};
    }
    TFile &Track(const Bytes &events, long lengthDelta = 0) {
        const std::uint32_t n = static_cast<std::uint32_t>(static_cast<long>(events.size()) + lengthDelta);
        B.insert(B.end(),
                 {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        B.insert(B.end(), events.begin(), events.end());
        return *this;
    }
};

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(Smf, FilesOfOtherProgramsTempoRunningStatusLongSysex) {
    Bytes sysex = {0x00, 0xF0, 0xCE, 0x0F}; // 9999 bytes after F0 as a variable-length number
    for (int i = 0; i < 9998; ++i)
        sysex.push_back(0x11);
    sysex.push_back(0xF7);
    const TFile f = TFile(1, 3, 480)
                        .Track(Cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, // 500,000 us
                                    {0x87, 0x40, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90},
                                    kEnd})) // 250,000 at 960
                        .Track(Cat({{0x00, 0xFF, 0x03, 0x02, 'P', 'C'},
                                    {0x83, 0x60, 0x90, 0x3C, 0x40}, // 480: 500 ms
                                    {0x87, 0x40, 0x3E, 0x00},       // running status at 1440: 1250 ms
                                    {0x00, 0xC2, 0x07},             // program change, one data byte
                                    {0x00, 0xF7, 0x02, 0xF3, 0x05}, // escape: song select
                                    kEnd}))
                        .Track(Cat({sysex, {0x00, 0xF7, 0x03, 0x40, 0x41, 0xF7}, kEnd})); // unnamed
    const Bytes p1 = [] {
        Bytes p(4096, 0x11);
        p[0] = 0xF0;
        return p;
    }();
    Bytes p3(1808, 0x11);
    p3.back() = 0xF7;
    EXPECT_EQ(ReadBytes(f.B, 1),
              (std::vector<Ev>{{1, 0, p1},
                               {1, 0, Bytes(4096, 0x11)},
                               {1, 0, p3},
                               {1, 0, {0x40, 0x41, 0xF7}}, // a piece whose start is missing
                               {0, 500, {0x90, 0x3C, 0x40}},
                               {0, 1250, {0x90, 0x3E, 0x00}},
                               {0, 1250, {0xC2, 0x07, 0x00}},
                               {0, 1250, {0xF3, 0x05, 0x00}}}));
    // SMPTE: 25 frames of 40 ticks, so a tick is a millisecond.
    const TFile smpte = TFile(0, 1, 0xE728).Track(Cat({{0x87, 0x68, 0x80, 0x3C, 0x00}, kEnd}));
    EXPECT_EQ(ReadBytes(smpte.B, 0), (std::vector<Ev>{{0, 1000, {0x80, 0x3C, 0x00}}}));
}

// Other programs write running status on after meta and sysex events, within a track: a data byte
// there continues the track's last channel status, and the events after it are all read.
TEST_F(Smf, RunningStatusGoesOnAfterMetaAndSysexEvents) {
    const TFile f = TFile(1, 2, 96)
                        .Track(Cat({{0x00, 0x90, 0x3C, 0x40},
                                    {0x00, 0xFF, 0x01, 0x02, 'h', 'i'}, // text
                                    {0x00, 0x3D, 0x40},                 // running status after it
                                    {0x00, 0xF0, 0x02, 0x7E, 0xF7},     // sysex
                                    {0x00, 0x3E, 0x00},
                                    {0x00, 0xFF, 0x03, 0x02, 'p', 'c'}, // track name
                                    {0x00, 0x3F, 0x41},
                                    {0x00, 0xC1, 0x05},
                                    kEnd}))
                        .Track(Cat({{0x60, 0xB2, 0x07, 0x64}, {0x00, 0xFF, 0x01, 0x00}, {0x00, 0x08, 0x10}, kEnd}));
    EXPECT_EQ(ReadBytes(f.B, 1), (std::vector<Ev>{{1, 0, {0x90, 0x3C, 0x40}},
                                                  {1, 0, {0x90, 0x3D, 0x40}},
                                                  {1, 0, {0xF0, 0x7E, 0xF7}},
                                                  {1, 0, {0x90, 0x3E, 0x00}},
                                                  {0, 0, {0x90, 0x3F, 0x41}},
                                                  {0, 0, {0xC1, 0x05, 0x00}},
                                                  {1, 500, {0xB2, 0x07, 0x64}},
                                                  {1, 500, {0xB2, 0x08, 0x10}}}));
}

TEST_F(Smf, DamagedFilesNameTheByteAndStopThere) {
    const Bytes note = {0x00, 0x90, 0x3C, 0x40};
    const struct {
        const char *Name;
        Bytes File;
        std::uint64_t Offset;
        const char *Reason;
        std::size_t EventsBefore;
    } cases[] = {
        {"header cut", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, 10, "ends inside its header", 0},
        {"header length below 6", {'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0, 96}, 4, "below 6", 0},
        {"format 3", TFile(3, 1, 96).Track(kEnd).B, 8, "format 3", 0},
        {"division 0", TFile(0, 1, 0).Track(kEnd).B, 12, "division is 0", 0},
        {"track of gigabytes claimed", TFile(0, 1, 96).Track(Cat({note, kEnd}), 0x7FFF0000).B, 14, "claims",
         0},
        {"truncated chunk header", Cat({TFile(1, 2, 96).Track(kEnd).B, {'M', 'T', 'r'}}), 26,
         "truncated chunk header", 0},
        {"tracks missing", TFile(1, 3, 96).Track(kEnd).B, 26, "after 1 of 3 tracks", 0},
        {"garbage instead of a chunk", Cat({TFile(1, 2, 96).Track(kEnd).B, Bytes(8, 0)}), 26, "no chunk", 0},
        {"track length too short", TFile(0, 1, 96).Track(Cat({note, note, kEnd}), -6).B, 26, "past the end",
         1},
        {"running status without status", TFile(0, 1, 96).Track(Cat({{0x00, 0x3C, 0x40}, kEnd})).B, 23,
         "without a running status", 0},
        {"running status of another track",
         TFile(1, 2, 96).Track(Cat({note, kEnd})).Track(Cat({{0x00, 0x3C, 0x40}, kEnd})).B, 39,
         "without a running status", 1},
        {"status inside a channel message", TFile(0, 1, 96).Track(Cat({{0x00, 0x90, 0x3C, 0x90}, kEnd})).B,
         25, "inside a channel message", 0},
        {"variable-length number of 5 bytes",
         TFile(0, 1, 96).Track(Cat({{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x40}, kEnd})).B, 22,
         "longer than 4 bytes", 0},
        {"sysex longer than its track", TFile(0, 1, 96).Track(Cat({{0x00, 0xF0, 0x8F, 0x7F, 0x01}, kEnd})).B,
         22, "sysex event of 2047 bytes", 0},
        {"meta longer than its track", TFile(0, 1, 96).Track({0x00, 0xFF, 0x01, 0x7F, 0x41}).B, 22,
         "meta event of 127 bytes", 0},
        {"system message as an event", TFile(0, 1, 96).Track(Cat({{0x00, 0xF2, 0x01, 0x02}, kEnd})).B, 23,
         "cannot start an event", 0},
        {"event cut by the end of the track", TFile(0, 1, 96).Track(Cat({note, {0x00, 0x90, 0x3C}})).B, 26,
         "past the end of its track", 1},
    };
    for (const auto &c : cases) {
        std::vector<Ev> got;
        try {
            ReadSmf(c.File.data(), c.File.size(), 1, [&](TCaptureEvent &&e) { got.push_back(ToEv(e)); });
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const ESmfError &e) {
            EXPECT_EQ(e.Offset, c.Offset) << c.Name << ": " << e.what();
            EXPECT_NE(
                std::string(e.what()).find("damaged MIDI file at byte " + std::to_string(c.Offset) + ": "),
                std::string::npos)
                << c.Name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << c.Name << ": " << e.what();
        }
        EXPECT_EQ(got.size(), c.EventsBefore) << c.Name;
    }
}

// Another kind of file is not a damaged MIDI file: it is said so, without a byte offset.
TEST_F(Smf, AnotherKindOfFileIsNotCalledDamaged) {
    for (const Bytes &file :
         {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6}, Bytes{0x89, 'P', 'N', 'G'}, Bytes{'M', 'T'}}) {
        try {
            ReadSmf(file.data(), file.size(), 1, [](TCaptureEvent &&) {});
            ADD_FAILURE() << "no error";
        } catch (const ENotSmfError &e) {
            EXPECT_STREQ(e.what(), "not a Standard MIDI File (it does not begin with MThd)");
        }
    }
}

TEST_F(Smf, ReaderOfAMissingFileNamesIt) {
    const std::string path = (Dir / "none.mid").string();
    try {
        ReadAll(path);
        FAIL();
    } catch (const ESmfError &) {
        FAIL() << "a missing file is not a damaged one";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

} // namespace
