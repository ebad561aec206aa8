// SPDX-License-Identifier: GPL-3.0-or-later
// Standard MIDI Files: captures written and read back, files of other programs, damaged files,
// and a writer that dies before it finishes.

#include "Smf.h"
#include "MidiStream.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The lock and the syncs of this program pass through here, so that a test can act as another
// program would between them: where finishing a capture must not be fooled.
namespace {
std::function<void(int fd)> AtFlock, AtFsync; // called before the system call
} // namespace

extern "C" int flock(int fd, int operation) noexcept {
    if (AtFlock)
        AtFlock(fd);
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" int fsync(int fd) {
    if (AtFsync)
        AtFsync(fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {
using Bytes = std::vector<std::uint8_t>;

struct Ev {
    int Source;
    std::uint32_t Time;
    Bytes Wire; // status and data bytes, or the sysex piece
    bool operator==(const Ev &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Ev &e) {
    o << "{src " << e.Source << " t " << e.Time << " [" << e.Wire.size() << "]";
    for (std::size_t i = 0; i < std::min<std::size_t>(e.Wire.size(), 6); ++i)
        o << ' ' << std::hex << int(e.Wire[i]) << std::dec;
    return o << "}";
}

Ev ToEv(const TCaptureEvent &c) {
    Bytes w;
    if (c.Event.StatusByte == 0xF0) {
        w = c.Event.SysexBytes;
        EXPECT_EQ(c.Event.SysexByteCount, w.size());
        EXPECT_LE(w.size(), kSysexPieceSize);
    } else {
        w = {c.Event.StatusByte, c.Event.DataByte1, c.Event.DataByte2};
    }
    EXPECT_EQ(c.Event.TimeStampMs, c.TimeMs);
    return {c.SourceIndex, c.TimeMs, w};
}

TMyMidiEvent FromEv(const Ev &e) {
    return e.Wire[0] == 0xF0 || e.Wire[0] < 0x80 || e.Wire.size() != 3
               ? TMyMidiEvent::Sysex(e.Wire)
               : TMyMidiEvent::Short(e.Wire[0], e.Wire[1], e.Wire[2]);
}

std::vector<Ev> ReadAll(const std::string &path, int defaultSource = 1) {
    std::vector<Ev> out;
    ReadSmfFile(path, defaultSource, [&](TCaptureEvent &&e) { out.push_back(ToEv(e)); });
    return out;
}

std::vector<Ev> ReadBytes(const Bytes &b, int defaultSource = 1) {
    std::vector<Ev> out;
    ReadSmf(b.data(), b.size(), defaultSource, [&](TCaptureEvent &&e) { out.push_back(ToEv(e)); });
    return out;
}

Bytes FileBytes(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A capture of both inputs with what is hard to keep: a long sysex in pieces interleaved with the
// other input, real-time inside a sysex, a sysex cut by a channel message, system common, a gap.
std::vector<Ev> Sample() {
    std::vector<Ev> evs;
    Bytes big(10000, 0x21);
    big.front() = 0xF0;
    big.back() = 0xF7;
    evs.push_back({1, 0, {0x90, 0x3C, 0x40}});
    evs.push_back({0, 3, {0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7}});
    std::uint32_t t = 10;
    SplitSysexIntoPieces(big.data(), big.size(), 0, [&](TMyMidiEvent &&p) {
        evs.push_back({1, t, p.SysexBytes});
        evs.push_back({0, t, {0xC1, 0x05, 0x00}});
        evs.push_back({1, t + 1, {0xFA, 0x00, 0x00}}); // real-time inside the open sysex
        t += 7;
    });
    evs.push_back({0, 40, {0xF0, 0x33, 0x01}}); // cut short by the next message
    evs.push_back({0, 40, {0xB0, 0x07, 0x10}});
    evs.push_back({1, 41, {0xF2, 0x10, 0x20}}); // system common
    evs.push_back({1, 41, {0xF6, 0x00, 0x00}});
    evs.push_back({0, 5000000, {0xE0, 0x00, 0x40}});    // 83 minutes later
    evs.push_back({0, 0x1FFFFFFF, {0x80, 0x3C, 0x00}}); // six days later: more than one delta
    return evs;
}

class Smf : public ::testing::Test {
protected:
    fs::path Dir;
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("korvane-smf-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
};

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

// Times to the microsecond; the two inputs' events are merged by time however late one input is
// taken after the other (each input's own order kept, equal times too): an event waits until the
// other input has a later one or is known to be drained past it, 3 s at most. One that still
// comes behind what is written keeps its input's order and is written after a marked gap, never
// with a silently clamped time. Gaps are markers that read back as gaps.
TEST_F(Smf, CaptureMergesTheInputsByTimeAndMarksWhatComesTooLate) {
    const std::string path = (Dir / "us.mid").string();
    using Rec = std::vector<std::tuple<int, std::uint64_t, int>>;
    const auto key = [](const TMyMidiEvent &e) { return e.IsGap() ? -static_cast<int>(e.GapKind) : e.DataByte1; };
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
    // The window took 325 ms of nm before any of pc (its thread was held up with both busy).
    for (std::uint8_t i = 0; i < 14; ++i)
        w.AddUs(1, 25'000u * (i + 1), note(i));
    w.FlushSettled(350'000);
    EXPECT_EQ(read(), Rec{}) << "nm was written before pc could say what came in between";
    for (std::uint8_t i = 0; i < 14; ++i)
        w.AddUs(0, 25'000u * (i + 1) + 1, note(static_cast<std::uint8_t>(100 + i)));
    w.AddUs(1, 1'000'000, TMyMidiEvent::Gap(TGapKind::MissedCycles, 2, 10'667));
    w.FlushSettled(1'000'000);
    Rec expected;
    for (std::uint8_t i = 0; i < 14; ++i) {
        expected.emplace_back(1, 25'000u * (i + 1), i);
        expected.emplace_back(0, 25'000u * (i + 1) + 1, 100 + i);
    }
    EXPECT_EQ(read(), expected) << "the pc events of the 325 ms were not put between nm's";

    // pc's queue was found empty at 1.2 s: nm's gap and what follows up to there go; a pc event
    // stamped before that which still comes is written after them, marked late.
    w.SetDrainedUpTo(0, 1'200'000);
    w.AddUs(1, 1'100'000, note(20));
    w.FlushSettled(1'300'000);
    w.AddUs(0, 1'050'000, note(120));
    w.AddUs(0, 1'060'000, note(121));
    w.AddUs(1, 1'400'000, note(21));
    w.Flush();
    expected.emplace_back(1, 1'000'000, -static_cast<int>(TGapKind::MissedCycles));
    expected.emplace_back(1, 1'100'000, 20);
    expected.emplace_back(0, 1'100'000, -static_cast<int>(TGapKind::Late));
    expected.emplace_back(0, 1'100'000, 120);
    expected.emplace_back(0, 1'100'000, 121);
    expected.emplace_back(1, 1'400'000, 21);
    EXPECT_EQ(read(), expected);

    // A silent input holds the other back 3 s at most.
    for (std::uint32_t i = 0; i < 5; ++i)
        w.AddUs(1, 2'000'000 + 1'000'000u * i, note(static_cast<std::uint8_t>(30 + i)));
    w.FlushSettled(6'000'000);
    const Rec held = read();
    ASSERT_EQ(held.size(), expected.size() + 2);
    EXPECT_EQ(std::get<2>(held.back()), 31);
    w.Finish();

    // The finished form keeps the gaps in their inputs' tracks, with their texts.
    std::vector<std::string> texts;
    ReadSmfFile(path, 1, [&](TCaptureEvent &&e) {
        if (e.Event.IsGap())
            texts.push_back(GapText(static_cast<std::uint8_t>(e.SourceIndex), e.Event));
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"gap: missed 2 JACK cycles (10.7 ms)",
                                               "gap: pc event recorded 50.0 ms late"}));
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
// byte (a death during the write itself) it still reads, as a prefix of the events.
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

    const Bytes whole = FileBytes(path);
    for (std::size_t n = 22; n <= whole.size(); ++n) {
        std::vector<Ev> got;
        ASSERT_NO_THROW(got = ReadBytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)))) << n;
        ASSERT_LE(got.size(), flushed);
        for (std::size_t i = 0; i < got.size(); ++i) // whole events only
            ASSERT_EQ(got[i], evs[i]) << "cut at " << n;
    }
}

// Checks what a strict reader checks: chunks that end where their lengths say, the last one at the
// end of the file, no recording mark. Returns the track count.
int StrictTracks(const Bytes &b) {
    const auto get32 = [&](std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
               b[at + 3];
    };
    int tracks = 0;
    std::size_t at = 14;
    while (at < b.size()) {
        EXPECT_EQ(std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4),
                  "MTrk");
        const std::uint32_t len = get32(at + 4);
        EXPECT_LE(at + 8 + len, b.size()) << "track " << tracks;
        at += 8 + len;
        ++tracks;
    }
    EXPECT_EQ(at, b.size());
    return tracks;
}

// A recording whose writer was killed is finished into the standard form with every whole event; a
// capture being recorded (its writer holds the lock) is neither finished nor taken over.
TEST_F(Smf, ACrashedRecordingIsFinishedAndOneBeingRecordedIsLeftAlone) {
    const std::string path = (Dir / "killed.mid").string();
    const std::vector<Ev> evs = Sample();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TCaptureWriter w;
        w.Open(path);
        for (const Ev &e : evs)
            w.Add(e.Source, e.Time, FromEv(e));
        w.Flush();
        w.Add(1, 0x1FFFFFFF, TMyMidiEvent::Short(0x90, 1, 1)); // pending: lost with the writer
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(IsRecordingForm(path));

    std::uint64_t kept = 0;
    EXPECT_TRUE(FinishCapture(path, &kept));
    EXPECT_EQ(kept, evs.size());
    EXPECT_FALSE(IsRecordingForm(path));
    EXPECT_FALSE(fs::exists(path + ".finishing"));
    const Bytes b = FileBytes(path);
    EXPECT_EQ(StrictTracks(b), 2);
    std::vector<Ev> merged = evs;
    std::stable_sort(merged.begin(), merged.end(), [](const Ev &a, const Ev &b) {
        return a.Time != b.Time ? a.Time < b.Time : a.Source > b.Source;
    });
    EXPECT_EQ(ReadAll(path), merged);
    EXPECT_FALSE(FinishCapture(path)) << "a finished capture is left as it is";
    EXPECT_EQ(FileBytes(path), b);

    // Being recorded: the writer's lock keeps the finisher and a second writer out.
    const std::string live = (Dir / "live.mid").string();
    TCaptureWriter w;
    w.Open(live);
    w.Add(1, 5, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
    w.Flush();
    const Bytes before = FileBytes(live);
    EXPECT_THROW(FinishCapture(live), ECaptureBusy);
    TCaptureWriter second;
    EXPECT_THROW(second.Open(live), std::runtime_error);
    EXPECT_EQ(FileBytes(live), before);
    w.Finish();
    EXPECT_EQ(StrictTracks(FileBytes(live)), 2);
    second.Open(live); // free again once finished
    EXPECT_TRUE(second.IsOpen());
}

// A capture a killed writer left at path, and the writer of another one, recording at live.
struct TAbandoned {
    TCaptureWriter Live;
    TAbandoned(const std::string &path, const std::string &live) {
        Live.Open(live);
        Live.Add(1, 5, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        Live.Flush();
        fs::copy_file(live, path); // what a kill leaves: the recording form, unlocked
    }
};

ino_t Inode(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string NameOf(int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

// A crash right after finishing keeps the finished capture only once its folder is on the disk:
// the folder is synced after the rename, by the finisher and by the writer itself.
TEST_F(Smf, FinishingSyncsTheFolderAfterTheRename) {
    const std::string path = (Dir / "left.mid").string(), live = (Dir / "live.mid").string();
    TAbandoned a(path, live);
    std::vector<std::string> synced; // for each sync of the folder, the finished captures by then
    AtFsync = [&](int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_ino != Inode(Dir.string()))
            return;
        std::string finished;
        for (const std::string &p : {path, live})
            if (!IsRecordingForm(p) && !fs::exists(p + ".finishing"))
                finished += fs::path(p).filename().string() + " ";
        synced.push_back(finished);
    };
    EXPECT_TRUE(FinishCapture(path));
    a.Live.Finish();
    AtFsync = nullptr;
    EXPECT_EQ(synced, (std::vector<std::string>{"left.mid ", "left.mid live.mid "}));
}

// The finisher locks the file it opened, but the finished form replaces a name: a file that takes
// the name meanwhile (before the lock, or while the finished form is written) is left as it is.
TEST_F(Smf, AFileThatTakesTheNameOfACaptureBeingFinishedIsLeftAlone) {
    const std::string path = (Dir / "left.mid").string(), live = (Dir / "live.mid").string();
    {
        // A recording moved into the name before the lock: its writer's lock keeps the finisher off.
        TAbandoned a(path, live);
        const ino_t recording = Inode(live);
        bool once = true;
        AtFlock = [&](int) {
            if (std::exchange(once, false))
                fs::rename(live, path);
        };
        EXPECT_THROW(FinishCapture(path), ECaptureBusy);
        AtFlock = nullptr;
        EXPECT_EQ(Inode(path), recording);
        EXPECT_TRUE(IsRecordingForm(path));
        fs::rename(path, live);
        a.Live.Add(0, 7, TMyMidiEvent::Short(0x80, 0x3C, 0x00));
        a.Live.Finish();
        EXPECT_EQ(ReadAll(live).size(), 2u) << "the recording went on whole";
    }
    fs::remove(live);
    fs::remove(path);
    {
        // A finished capture moved into the name while the finished form is written: it stays.
        TAbandoned a(path, live);
        const std::string other = (Dir / "other.mid").string();
        {
            TCaptureWriter w;
            w.Open(other);
            w.Add(0, 1, TMyMidiEvent::Short(0xB0, 7, 100));
            w.Finish();
        }
        const Bytes otherBytes = FileBytes(other);
        bool once = true;
        AtFsync = [&](int fd) {
            if (NameOf(fd) == path + ".finishing" && std::exchange(once, false))
                fs::rename(other, path);
        };
        EXPECT_FALSE(FinishCapture(path)) << "the name holds a finished capture";
        AtFsync = nullptr;
        EXPECT_EQ(FileBytes(path), otherBytes);
        EXPECT_FALSE(fs::exists(path + ".finishing"));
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
        {"not an SMF", {'R', 'I', 'F', 'F', 0, 0, 0, 6}, 0, "no MThd header", 0},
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
