// SPDX-License-Identifier: GPL-3.0-or-later
// Captures whose writer died, finished into the final form; captures being recorded left alone.

#include "CaptureFinisher.h"
#include "SmfTestSupport.h"

#include <csignal>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <tuple>
#include <utility>

using namespace smftest;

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

class CaptureFinisher : public TSmfTest {};

// A recording whose writer was killed is finished into the standard form with every whole event; a
// capture being recorded (its writer holds the lock) is neither finished nor taken over.
TEST_F(CaptureFinisher, ACrashedRecordingIsFinishedAndOneBeingRecordedIsLeftAlone) {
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
    EXPECT_TRUE(TCaptureFinisher(path).FinishAbandoned(&kept));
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
    EXPECT_FALSE(TCaptureFinisher(path).FinishAbandoned()) << "a finished capture is left as it is";
    EXPECT_EQ(FileBytes(path), b);

    // Being recorded: the writer's lock keeps the finisher and a second writer out.
    const std::string live = (Dir / "live.mid").string();
    TCaptureWriter w;
    w.Open(live);
    w.Add(1, 5, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
    w.Flush();
    const Bytes before = FileBytes(live);
    EXPECT_THROW(TCaptureFinisher(live).FinishAbandoned(), ECaptureBusy);
    TCaptureWriter second;
    EXPECT_THROW(second.Open(live), std::runtime_error);
    EXPECT_EQ(FileBytes(live), before);
    w.Finish();
    EXPECT_EQ(StrictTracks(FileBytes(live)), 2);
    second.Open(live); // free again once finished
    EXPECT_TRUE(second.IsOpen());
}

// A recording an earlier version left when it was killed: both inputs in one open track in time
// order, the changes of input named, pc's events that came behind nm's at the time written after a
// marker. It reads and finishes as it is, the marker read back as a gap of pc.
TEST_F(CaptureFinisher, AOneTrackRecordingOfAnEarlierVersionIsFinishedWithItsLateMarker) {
    const std::string late = "gap: pc event recorded 800.0 ms late";
    Bytes b = {'M',  'T', 'h', 'd', 0,   0,    0,    6,    0,    1,    0,    1,    0x03,
               0xE8, 'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x03, 0x0F};
    for (const char c : std::string("nm+pc recording"))
        b.push_back(static_cast<std::uint8_t>(c));
    const Bytes rest[] = {
        {0x00, 0xFF, 0x51, 0x03, 0x00, 0x03, 0xE8},                 // a tick a microsecond
        {0xBD, 0x84, 0x40, 0xFF, 0x09, 0x02, 'n', 'm'},             // at 1,000,000 us
        {0x00, 0x90, 0x3C, 0x40},                                   // nm
        {0x00, 0xFF, 0x09, 0x02, 'p', 'c'},                         //
        {0x00, 0xFF, 0x06, static_cast<std::uint8_t>(late.size())}, // the marker
    };
    for (const Bytes &r : rest)
        b.insert(b.end(), r.begin(), r.end());
    b.insert(b.end(), late.begin(), late.end());
    b.insert(b.end(), {0x00, 0x90, 0x3E, 0x40, 0x00, 0x90, 0x40, 0x40, 0x00}); // pc, pc, a cut delta
    const std::string path = (Dir / "old.mid").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<long>(b.size()));
    ASSERT_TRUE(IsRecordingForm(path));

    using Rec = std::vector<std::tuple<int, std::uint64_t, std::string>>;
    const auto read = [&] {
        Rec r;
        ReadSmfFile(path, 1, [&](TCaptureEvent &&e) {
            r.emplace_back(e.SourceIndex, e.TimeUs,
                           e.Event.IsGap() ? GapText(static_cast<std::uint8_t>(e.SourceIndex), e.Event)
                                           : std::to_string(e.Event.DataByte1));
        });
        return r;
    };
    const Rec expected = {
        {1, 1'000'000, "60"}, {0, 1'000'000, late}, {0, 1'000'000, "62"}, {0, 1'000'000, "64"}};
    EXPECT_EQ(read(), expected) << "the recording";
    std::uint64_t kept = 0;
    EXPECT_TRUE(TCaptureFinisher(path).FinishAbandoned(&kept));
    EXPECT_EQ(kept, 4u);
    EXPECT_EQ(StrictTracks(FileBytes(path)), 2);
    EXPECT_EQ(read(), expected) << "the finished file";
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
TEST_F(CaptureFinisher, FinishingSyncsTheFolderAfterTheRename) {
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
    EXPECT_TRUE(TCaptureFinisher(path).FinishAbandoned());
    a.Live.Finish();
    AtFsync = nullptr;
    EXPECT_EQ(synced, (std::vector<std::string>{"left.mid ", "left.mid live.mid "}));
}

// The finisher locks the file it opened, but the finished form replaces a name: a file that takes
// the name meanwhile (before the lock, or while the finished form is written) is left as it is.
TEST_F(CaptureFinisher, AFileThatTakesTheNameOfACaptureBeingFinishedIsLeftAlone) {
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
        EXPECT_THROW(TCaptureFinisher(path).FinishAbandoned(), ECaptureBusy);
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
        EXPECT_FALSE(TCaptureFinisher(path).FinishAbandoned()) << "the name holds a finished capture";
        AtFsync = nullptr;
        EXPECT_EQ(FileBytes(path), otherBytes);
        EXPECT_FALSE(fs::exists(path + ".finishing"));
    }
}

} // namespace
