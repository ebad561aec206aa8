// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-play as a user runs it, into JACK input ports that this test owns, on a private server.

#include "JackHarness.h"
#include "MidiStream.h"
#include "Smf.h"
#include "ToolRun.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A JACK client with an input port per side that keeps every message it receives, whole: a
// system-exclusive message split over several JACK events is joined again.
class TReceiver {
public:
    TReceiver() {
        jack_status_t status{};
        Client_ = jack_client_open("korvane-e2e-rx", JackNoStartServer, &status);
        if (!Client_)
            throw std::runtime_error("no JACK server");
        for (int s : {0, 1})
            Ports_[s] = jack_port_register(Client_, s ? "nm in" : "pc in", JACK_DEFAULT_MIDI_TYPE,
                                           JackPortIsInput, 0);
        jack_set_process_callback(Client_, &TReceiver::Process, this);
        jack_activate(Client_);
    }
    ~TReceiver() {
        jack_deactivate(Client_);
        jack_client_close(Client_);
    }

    // Connects every output port named "<prefix...>:nm out" / "pc out" to our inputs.
    int ConnectFrom(const std::string &prefix) {
        int n = 0;
        if (const char **ports = jack_get_ports(Client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
            for (const char **p = ports; *p; ++p) {
                const std::string name = *p;
                if (name.rfind(prefix, 0) != 0)
                    continue;
                const bool nm = name.size() > 7 && name.substr(name.size() - 7) == ":nm out";
                const bool pc = name.size() > 7 && name.substr(name.size() - 7) == ":pc out";
                if ((nm || pc) && jack_connect(Client_, *p, jack_port_name(Ports_[nm ? 1 : 0])) == 0)
                    ++n;
            }
            jack_free(ports);
        }
        return n;
    }

    std::vector<Bytes> Messages(int source) {
        std::lock_guard lock(Lock_);
        return Got_[source];
    }
    std::vector<double> Times(int s) {
        std::lock_guard lock(Lock_);
        return Times_[s];
    }
    double FrameUs() const { return 1e6 / jack_get_sample_rate(Client_); }
    // The cycle's start plus the frame's share of the cycle, on JACK's clock (as a program would
    // stamp it; the dummy driver's cycles take a little longer than their frames).
    double TimeOf(jack_nframes_t frame, jack_nframes_t frames) const {
        jack_nframes_t cycleFrame = 0;
        jack_time_t cycleUs = 0, nextUs = 0;
        float periodUs = 0;
        jack_get_cycle_times(Client_, &cycleFrame, &cycleUs, &nextUs, &periodUs);
        return static_cast<double>(cycleUs) + static_cast<double>(nextUs - cycleUs) * frame / frames;
    }

private:
    static int Process(jack_nframes_t frames, void *self) {
        auto *me = static_cast<TReceiver *>(self);
        std::lock_guard lock(me->Lock_); // a test client on the dummy driver: no real-time demands
        for (int s : {0, 1}) {
            void *buf = jack_port_get_buffer(me->Ports_[s], frames);
            const std::uint32_t n = jack_midi_get_event_count(buf);
            for (std::uint32_t i = 0; i < n; ++i) {
                jack_midi_event_t e;
                if (jack_midi_event_get(&e, buf, i) != 0)
                    continue;
                Bytes &open = me->Open_[s];
                open.insert(open.end(), e.buffer, e.buffer + e.size);
                if (open.front() == 0xF0 && open.back() != 0xF7)
                    continue;
                me->Got_[s].push_back(std::move(open));
                me->Times_[s].push_back(me->TimeOf(e.time, frames));
                open.clear();
            }
        }
        return 0;
    }

    jack_client_t *Client_ = nullptr;
    jack_port_t *Ports_[2] = {};
    std::vector<double> Times_[2]; // when each whole message arrived: the time of its frame, in us
    std::mutex Lock_;
    std::vector<Bytes> Got_[2];
    Bytes Open_[2];
};

struct TChild {
    pid_t Pid = -1;
    std::string ErrPath;
    int Wait(std::chrono::seconds timeout) {
        int status = 0;
        for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
            if (waitpid(Pid, &status, WNOHANG) == Pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(20ms);
        }
        kill(Pid, SIGKILL);
        waitpid(Pid, &status, 0);
        return -1;
    }
    std::string Err() const { return ReadFile(ErrPath); }
};

TChild Play(const std::vector<std::string> &args, const fs::path &dir) {
    TChild c;
    c.ErrPath = (dir / "play.err").string();
    c.Pid = fork();
    if (c.Pid == 0) {
        const int err = ::open(c.ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        std::vector<char *> argv{const_cast<char *>(PLAY_TOOL)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(PLAY_TOOL, argv.data());
        _exit(127);
    }
    return c;
}

// What a receiver gets for events of one side: whole messages.
std::vector<Bytes> WholeMessages(const std::vector<TCaptureEvent> &events, int source) {
    std::vector<Bytes> out;
    Bytes open;
    for (const TCaptureEvent &c : events) {
        if (c.SourceIndex != source)
            continue;
        const TMyMidiEvent &e = c.Event;
        if (e.StatusByte == 0xF0) {
            open.insert(open.end(), e.SysexBytes.begin(), e.SysexBytes.end());
            if (open.back() == 0xF7) {
                out.push_back(open);
                open.clear();
            }
            continue;
        }
        const std::size_t n = (e.StatusByte & 0xE0) == 0xC0 ? 2 : 3;
        out.push_back(Bytes{e.StatusByte, e.DataByte1, e.DataByte2});
        out.back().resize(n);
    }
    return out;
}

class PlayE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = e2e::ServerMissing(); !missing.empty())
            GTEST_SKIP() << missing;
        std::string error;
        ASSERT_TRUE(Server.Start(&error)) << error;
        Receiver = std::make_unique<TReceiver>();
        Dir = fs::temp_directory_path() / ("korvane-play-e2e-" + std::to_string(::getpid()));
        fs::create_directories(Dir);
    }
    void TearDown() override {
        Receiver.reset();
        Server.Stop();
        fs::remove_all(Dir);
    }
    // Connects to the player's ports once they exist.
    void ConnectTo(const std::string &prefix, int ports) {
        for (int i = 0; i < 250 && Receiver->ConnectFrom(prefix) < ports; ++i)
            std::this_thread::sleep_for(20ms);
    }

    e2e::TJackServer Server;
    std::unique_ptr<TReceiver> Receiver;
    fs::path Dir;
};

// A capture of both sides, a long sysex among them, is played (after --wait) into the two ports
// and arrives whole and in order on each.
TEST_F(PlayE2E, CaptureArrivesInOrderOnAPortPerSide) {
    std::vector<TCaptureEvent> events;
    const auto add = [&](int source, std::uint32_t ms, TMyMidiEvent e) {
        events.push_back({source, ms, std::move(e)});
    };
    Bytes big(10000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i % 127);
    big.front() = 0xF0;
    big.back() = 0xF7;
    std::uint32_t t = 0;
    for (int i = 0; i < 400; ++i, t += 2) {
        add(1, t, TMyMidiEvent::Short(0x90, static_cast<std::uint8_t>(i % 128), 0x40));
        if (i % 3 == 0)
            add(0, t,
                TMyMidiEvent::Sysex({0xF0, 0x33, 0x4D, 0x06, static_cast<std::uint8_t>(i % 128), 0xF7}));
        if (i % 50 == 7)
            add(0, t + 1, TMyMidiEvent::Short(0xC1, static_cast<std::uint8_t>(i % 128)));
        if (i == 200)
            SplitSysexIntoPieces(big.data(), big.size(), 0,
                                 [&](TMyMidiEvent &&p) { add(1, t + 1, std::move(p)); });
    }
    const std::string capture = (Dir / "c.mid").string();
    {
        TCaptureWriter w;
        w.Open(capture);
        for (const TCaptureEvent &e : events)
            w.Add(e.SourceIndex, e.TimeMs, e.Event);
        w.Finish();
    }

    TChild play = Play({"--port-prefix", "KP e2e", "--wait", capture}, Dir);
    ConnectTo("KP e2e", 2);
    ASSERT_EQ(play.Wait(60s), 0) << play.Err();
    std::this_thread::sleep_for(100ms); // the last JACK cycle
    for (int s : {1, 0}) {
        const std::vector<Bytes> expected = WholeMessages(events, s), got = Receiver->Messages(s);
        ASSERT_EQ(got.size(), expected.size()) << "source " << s << "\n" << play.Err();
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "source " << s << " message " << i;
    }
    EXPECT_NE(play.Err().find("messages sent; timing error: max "), std::string::npos) << play.Err();
}

// Raw bytes at --rate into the nm port; Ctrl+C ends a --loop cleanly with the summary.
TEST_F(PlayE2E, RawFileAtRateAndStopByCtrlC) {
    const fs::path syx = fs::path(SAMPLES_DIR) / "capture.syx";
    std::vector<TCaptureEvent> events;
    TMidiStreamSplitter split([&](TMyMidiEvent &&e) { events.push_back({1, 0, std::move(e)}); });
    std::ifstream in(syx, std::ios::binary);
    const Bytes raw((std::istreambuf_iterator<char>(in)), {});
    split.Feed(raw);
    split.Finish();

    TChild play = Play({"--port-prefix", "KP raw", "--wait", "--rate", "2000", syx.string()}, Dir);
    ConnectTo("KP raw", 1);
    ASSERT_EQ(play.Wait(30s), 0) << play.Err();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Receiver->Messages(1), WholeMessages(events, 1));
    EXPECT_TRUE(Receiver->Messages(0).empty());

    TChild loop = Play({"--port-prefix", "KP loop", "--loop", "--rate", "200", syx.string()}, Dir);
    std::this_thread::sleep_for(1500ms);
    kill(loop.Pid, SIGINT);
    EXPECT_EQ(loop.Wait(10s), 130);
    EXPECT_NE(loop.Err().find("messages sent (stopped); timing error"), std::string::npos) << loop.Err();
}

// Under JACK each message is written at the frame where it is due, so gaps shorter than a period
// (5.3 ms here) arrive as they were recorded, to the frame, and the report tells the delivery.
TEST_F(PlayE2E, GapsShorterThanAPeriodArriveToTheFrame) {
    const std::uint64_t timesUs[] = {0, 500, 1250, 3000, 3100, 8000, 8021, 9999, 15000, 15700, 21333};
    const std::string capture = (Dir / "gaps.mid").string();
    {
        TCaptureWriter w;
        w.Open(capture);
        for (std::size_t i = 0; i < std::size(timesUs); ++i)
            w.AddUs(1, 100'000 + timesUs[i], TMyMidiEvent::Short(0x90, static_cast<std::uint8_t>(i), 0x40));
        w.Finish();
    }
    TChild play = Play({"--port-prefix", "KP gaps", "--api", "jack", "--wait", capture}, Dir);
    ConnectTo("KP gaps", 1);
    ASSERT_EQ(play.Wait(30s), 0) << play.Err();
    std::this_thread::sleep_for(100ms);
    const std::vector<double> times = Receiver->Times(1);
    ASSERT_EQ(times.size(), std::size(timesUs)) << play.Err();
    for (std::size_t i = 1; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        const double got = times[i] - times[0];
        EXPECT_NEAR(got, static_cast<double>(timesUs[i] - timesUs[0]), 2 * Receiver->FrameUs());
    }
    EXPECT_NE(play.Err().find("timing error: max 0.0"), std::string::npos) << play.Err();
}

// A capture whose first events are due at once: they too are written at their frames, not up to
// a period late, so the first gaps arrive as recorded and the report says so.
TEST_F(PlayE2E, FirstEventsAreWrittenAtTheirFrames) {
    const std::uint64_t timesUs[] = {0, 0, 700, 1500, 4000, 9000};
    const std::string capture = (Dir / "first.mid").string();
    {
        TCaptureWriter w;
        w.Open(capture);
        for (std::size_t i = 0; i < std::size(timesUs); ++i)
            w.AddUs(1, timesUs[i], TMyMidiEvent::Short(0x90, static_cast<std::uint8_t>(i), 0x40));
        w.Finish();
    }
    TChild play = Play({"--port-prefix", "KP first", "--api", "jack", "--wait", capture}, Dir);
    ConnectTo("KP first", 1);
    ASSERT_EQ(play.Wait(30s), 0) << play.Err();
    std::this_thread::sleep_for(100ms);
    const std::vector<double> times = Receiver->Times(1);
    ASSERT_EQ(times.size(), std::size(timesUs)) << play.Err();
    for (std::size_t i = 1; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(times[i] - times[0], static_cast<double>(timesUs[i]), 2 * Receiver->FrameUs());
    }
    EXPECT_NE(play.Err().find("timing error: max 0.0"), std::string::npos) << play.Err();
}

// Between messages due a quarter of a millisecond apart the player sleeps: under JACK the frame
// places each message, so nothing is gained by waiting awake (at real-time priority, too).
TEST_F(PlayE2E, PlayerSleepsBetweenMessages) {
    const fs::path syx = Dir / "notes.syx";
    {
        std::ofstream out(syx, std::ios::binary);
        for (int i = 0; i < 4000; ++i)
            out << '\x90' << static_cast<char>(i % 128) << '\x40';
    }
    TChild play = Play({"--port-prefix", "KP sleep", "--api", "jack", "--rate", "4000", syx.string()}, Dir);
    rusage usage{};
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(wait4(play.Pid, &status, 0, &usage), play.Pid);
    const double wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << play.Err();
    const double cpuS = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    EXPECT_GT(wallS, 0.9) << "a second of messages";
    EXPECT_LT(cpuS, 0.3 * wallS) << "CPU " << cpuS << " s in " << wallS << " s";
}

// The JACK server goes away while a capture plays: the player ends with a message and a non-zero
// status instead of waiting for cycles that never come.
TEST_F(PlayE2E, ServerThatGoesAwayEndsThePlay) {
    const fs::path syx = fs::path(SAMPLES_DIR) / "capture.syx";
    TChild play =
        Play({"--port-prefix", "KP gone", "--api", "jack", "--loop", "--rate", "200", syx.string()}, Dir);
    for (int i = 0; i < 250 && play.Err().find("playing into") == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(300ms);
    Receiver.reset();
    Server.Stop();
    EXPECT_EQ(play.Wait(10s), 1) << play.Err();
    EXPECT_NE(play.Err().find("korvane-play: the JACK server went away"), std::string::npos) << play.Err();
}

} // namespace
