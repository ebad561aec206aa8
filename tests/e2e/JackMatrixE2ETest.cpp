// SPDX-License-Identifier: GPL-3.0-or-later
// The JACK inputs under stalls and load, with the sender's own record as the oracle: a two-port
// sender writes numbered messages at the same frames on both ports and notes each one; Korvane
// reads both ports through its two device inputs. In every run: each message Korvane lacks lies
// in a loss mark, no loss mark where nothing was lost, and a frame is the same time on both
// inputs. Each run prints one line of the matrix ("MATRIX ...").
//
// {Korvane stalled, sender stalled, server stalled, machine loaded} x {jackd asynchronous, jackd
// -S, PipeWire}: the program runs once under jackd (both modes) and once under PipeWire.

#include "ErrorReport.h"
#include "JackHarness.h"
#include "JackMidiInput.h"
#include "MidiInput.h"

#include <gtest/gtest.h>

#include <jack/midiport.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace std::chrono_literals;

enum class EStall { Korvane, Sender, Server, Load };
const char *StallName(EStall s) {
    switch (s) {
    case EStall::Korvane:
        return "korvane-stalled";
    case EStall::Sender:
        return "sender-stalled";
    case EStall::Server:
        return "server-stalled";
    case EStall::Load:
        return "machine-loaded";
    }
    return "";
}

// One client with two output ports that writes numbered messages at equal frames on both, one
// every 24 frames (2,000 a second at 48 kHz), and notes the frame of each. When JACK runs it twice
// for one cycle it adds to what it wrote, as a careful sender does, instead of writing anew.
class TTwoPortSender {
public:
    struct TWritten {
        std::uint32_t Frame;
        std::uint32_t Offset; // frames into its cycle
        std::int64_t EntryNs; // when its cycle's callback began, on the steady clock
    };

    TTwoPortSender() {
        jack_status_t status{};
        Client_ =
            jack_client_open("korvane-e2e-two", static_cast<jack_options_t>(JackNoStartServer), &status);
        if (!Client_)
            throw std::runtime_error("no JACK server");
        Nm_ = jack_port_register(Client_, "nm", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        Pc_ = jack_port_register(Client_, "pc", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        Written_.resize(1 << 16);
        jack_set_process_callback(Client_, &TTwoPortSender::Process, this);
        if (!Nm_ || !Pc_ || jack_activate(Client_) != 0)
            throw std::runtime_error("cannot start the two-port sender");
    }
    ~TTwoPortSender() {
        jack_deactivate(Client_);
        jack_client_close(Client_);
    }
    std::string Port(const char *side) const { return std::string("korvane-e2e-two:") + side; }
    std::uint32_t Rate() const { return jack_get_sample_rate(Client_); }

    std::atomic<bool> Sending{false};
    std::atomic<int> StallMs{0};

    std::vector<TWritten> Written() const {
        return {Written_.begin(), Written_.begin() + static_cast<std::ptrdiff_t>(Count_.load())};
    }

private:
    static int Process(jack_nframes_t frames, void *arg) {
        auto *self = static_cast<TTwoPortSender *>(arg);
        const std::int64_t entry = SteadyNowNs();
        if (const int stall = self->StallMs.exchange(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        const jack_nframes_t first = jack_last_frame_time(self->Client_);
        void *nm = jack_port_get_buffer(self->Nm_, frames);
        void *pc = jack_port_get_buffer(self->Pc_, frames);
        const bool again = self->Counting_ && first == self->LastFirst_;
        if (!again) {
            jack_midi_clear_buffer(nm);
            jack_midi_clear_buffer(pc);
            self->Next_ = 0;
        }
        self->Counting_ = true;
        self->LastFirst_ = first;
        if (!self->Sending.load())
            return 0;
        // Where the last run of this cycle left off.
        for (jack_nframes_t at = self->Next_; at < frames; at += 24) {
            const std::size_t n = self->Count_.load(std::memory_order_relaxed);
            if (n >= self->Written_.size())
                break;
            const jack_midi_data_t m[3] = {static_cast<jack_midi_data_t>(0xB0 | (n >> 14)),
                                           static_cast<jack_midi_data_t>(n & 0x7F),
                                           static_cast<jack_midi_data_t>((n >> 7) & 0x7F)};
            if (jack_midi_event_write(nm, at, m, 3) != 0 || jack_midi_event_write(pc, at, m, 3) != 0)
                break;
            self->Written_[n] = {first + at, at, entry};
            self->Count_.store(n + 1, std::memory_order_release);
            self->Next_ = at + 24;
        }
        // A run again for the same cycle writes after what the first one wrote.
        if (again && self->Next_ >= frames)
            self->Next_ = frames;
        return 0;
    }

    jack_client_t *Client_ = nullptr;
    jack_port_t *Nm_ = nullptr, *Pc_ = nullptr;
    std::vector<TWritten> Written_;
    std::atomic<std::size_t> Count_{0};
    bool Counting_ = false;
    jack_nframes_t LastFirst_ = 0, Next_ = 0;
};

struct TReceived {
    std::vector<TMyMidiEvent> Events;
    std::int64_t StartNs = 0;
};

class JackMatrix : public ::testing::TestWithParam<std::tuple<EStall, bool>> {
protected:
    void SetUp() override {
        if (const std::string missing = e2e::ServerMissing(); !missing.empty())
            GTEST_SKIP() << missing;
        Synchronous = std::get<1>(GetParam());
        // PipeWire has one mode: it runs once.
        if (e2e::ServerKind() == e2e::EServerKind::PipeWire && Synchronous)
            GTEST_SKIP() << "PipeWire has no synchronous mode";
        Server.Synchronous = Synchronous;
        std::string error;
        ASSERT_TRUE(Server.Start(&error)) << error;
    }
    void TearDown() override { Server.Stop(); }

    std::string Mode() const {
        if (e2e::ServerKind() == e2e::EServerKind::PipeWire)
            return "pipewire";
        return Synchronous ? "jackd-S" : "jackd-async";
    }

    bool Synchronous = false;
    e2e::TJackServer Server;
};

// Busy processes, as a build beside Korvane: as many as the machine has cores, and one more.
std::vector<pid_t> LoadMachine(std::chrono::milliseconds span) {
    std::vector<pid_t> children;
    const unsigned count = std::max(2u, std::thread::hardware_concurrency()) + 1;
    for (unsigned i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            const auto until = std::chrono::steady_clock::now() + span;
            unsigned long x = 1;
            while (std::chrono::steady_clock::now() < until)
                for (int k = 0; k < 100000; ++k)
                    x = x * 6364136223846793005ul + 1;
            _exit(static_cast<int>(x & 1));
        }
        if (pid > 0)
            children.push_back(pid);
    }
    return children;
}

TEST_P(JackMatrix, EveryMessageIsReceivedOrMarkedAndBothInputsShareOneTime) {
    const EStall stall = std::get<0>(GetParam());
    TTwoPortSender sender;
    const double rate = sender.Rate();
    TMidiInput nm, pc;
    nm.SetOwnPortNames("Korvane nm", "nm in");
    pc.SetOwnPortNames("Korvane pc", "pc in");
    std::map<TMidiInput *, TReceived> received;
    for (TMidiInput *input : {&nm, &pc}) {
        QObject::connect(input, &TMidiInput::OnMidiInput, [input, &received] {
            TMyMidiEvent e;
            while (input->TakeNextEvent(e))
                received[input].Events.push_back(e);
        });
        ASSERT_NO_THROW(input->SetProductName(sender.Port(input == &nm ? "nm" : "pc")));
        input->OpenInput();
        ASSERT_TRUE(input->IsOpen());
        input->StartInput();
        received[input].StartNs = input->StartedAtNs();
    }
    e2e::WaitFor([] { return false; }, 100ms); // the connections carry
    sender.Sending = true;
    e2e::WaitFor([] { return false; }, 400ms);
    std::vector<pid_t> load;
    switch (stall) {
    case EStall::Korvane:
        StallNextJackCycleForTest(60);
        break;
    case EStall::Sender:
        sender.StallMs = 60;
        break;
    case EStall::Server:
        // Shorter than the server's client timeout: jackd -S would throw a slow client out.
        kill(Server.Pid(), SIGSTOP);
        std::this_thread::sleep_for(80ms);
        kill(Server.Pid(), SIGCONT);
        break;
    case EStall::Load:
        load = LoadMachine(1500ms);
        break;
    }
    e2e::WaitFor([] { return false; }, stall == EStall::Load ? 1600ms : 600ms);
    for (pid_t pid : load)
        waitpid(pid, nullptr, 0);
    sender.Sending = false;
    e2e::WaitFor([] { return false; }, 200ms);
    // Stop hands on everything received; the owner takes it before closing.
    for (TMidiInput *input : {&nm, &pc}) {
        input->StopInput();
        TMyMidiEvent e;
        while (input->TakeNextEvent(e))
            received[input].Events.push_back(e);
        input->CloseInput();
    }
    const auto written = sender.Written();
    ASSERT_GT(written.size(), 500u);

    struct TTally {
        std::size_t Lost = 0, LossMarks = 0, MayHaveMarks = 0, SkipMarks = 0, DropMarks = 0, Steps = 0;
    } tally[2];
    std::map<std::size_t, std::int64_t> timeOf[2]; // message number -> time on the steady clock
    std::set<std::size_t> nearJump[2];             // messages of the cycle after a jump mark
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "nm" : "pc");
        TTally &t = tally[side];
        const TReceived &r = received[side == 0 ? &nm : &pc];
        std::size_t next = 0;
        bool lossSinceLast = false, markSinceLast = false;
        std::int64_t lastNs = -1, jumpUntil = -2;
        std::size_t lastN = 0;
        for (const TMyMidiEvent &e : r.Events) {
            const std::int64_t ns = r.StartNs + static_cast<std::int64_t>(e.TimeStampUs) * 1000;
            if (e.IsGap()) {
                markSinceLast = true;
                if (e.GapKind != TGapKind::Dropped)
                    jumpUntil = -1;
                switch (e.GapKind) {
                case TGapKind::MissedCycles:
                    ++t.LossMarks, lossSinceLast = true;
                    break;
                case TGapKind::MayHaveMissed:
                    ++t.MayHaveMarks, lossSinceLast = true;
                    break;
                case TGapKind::Dropped:
                    ++t.DropMarks, lossSinceLast = true;
                    break;
                case TGapKind::Skipped:
                    ++t.SkipMarks;
                    break;
                default:
                    ADD_FAILURE() << GapText(0, e);
                }
                continue;
            }
            const std::size_t n = (e.StatusByte & 0x0F) << 14 | e.DataByte2 << 7 | e.DataByte1;
            ASSERT_LT(n, written.size());
            ASSERT_GE(n, next) << "message " << n << " twice or out of order";
            if (n != next) {
                t.Lost += n - next;
                EXPECT_TRUE(lossSinceLast)
                    << "messages " << next << " to " << n - 1 << " went missing without a loss mark";
            }
            if (jumpUntil == -1) // eight cycles of jackd, two of PipeWire
                jumpUntil = static_cast<std::int64_t>(written[n].Frame - written[n].Offset) + 8 * 256;
            if (static_cast<std::int64_t>(written[n].Frame) < jumpUntil)
                nearJump[side].insert(n);
            // The cycles after a jump may be stamped a period late (see below): their gaps are
            // not checked.
            const bool stale = nearJump[side].count(n) > 0;
            if (lastNs >= 0 && !markSinceLast && !stale) {
                // Exact to the frame, give or take the slow slew toward JACK's estimates; longer only
                // where the mapping stepped forward to JACK's time (a server that stalled without
                // counting frames).
                const double framesNs = (written[n].Frame - written[lastN].Frame) * 1e9 / rate;
                EXPECT_GE(static_cast<double>(ns - lastNs), framesNs - 1e9 / rate)
                    << "messages " << lastN << ", " << n;
                if (std::abs(static_cast<double>(ns - lastNs) - framesNs) > 25'000)
                    ++t.Steps;
            }
            timeOf[side][n] = ns;
            lastNs = ns;
            lastN = n;
            next = n + 1;
            lossSinceLast = markSinceLast = false;
        }
        if (next < written.size()) {
            t.Lost += written.size() - next;
            EXPECT_TRUE(lossSinceLast) << "the last " << written.size() - next << " messages went missing";
        }
        if (t.Lost == 0) {
            EXPECT_EQ(t.LossMarks, 0u) << "a loss mark where nothing was lost";
        }
    }
    // The same frame is the same time on both inputs. After a jump (jackd's asynchronous mode,
    // PipeWire) a callback woken late may read the sender's buffer of the cycle before and stamp it
    // a period late (its input's later times then wait for it, never stepping back): the cycles
    // after a jump mark are told apart.
    std::int64_t worst = 0;
    std::size_t afterJumps = 0;
    for (const auto &[n, ns] : timeOf[0])
        if (const auto other = timeOf[1].find(n); other != timeOf[1].end()) {
            const std::int64_t diff = std::abs(ns - other->second);
            if (nearJump[0].count(n) || nearJump[1].count(n)) {
                afterJumps += diff > 1'000;
                continue;
            }
            worst = std::max(worst, diff);
        }
    if (worst > 1'000)
        for (const auto &[n, ns] : timeOf[0])
            if (const auto other = timeOf[1].find(n);
                other != timeOf[1].end() && std::abs(ns - other->second) > 1'000)
                std::printf("DIFF n=%zu frame=%u offset=%u nm-pc=%lld near-jump nm=%d pc=%d\n", n,
                            written[n].Frame, written[n].Offset, static_cast<long long>(ns - other->second),
                            static_cast<int>(nearJump[0].count(n)), static_cast<int>(nearJump[1].count(n)));
    EXPECT_LE(worst, 1'000) << "the same frame differs on the two inputs by " << worst << " ns";
    // How far the start of a message's cycle by Korvane's time lies from when the sender's
    // callback of that cycle began (which is a little after the cycle's start).
    std::int64_t anchorError = 0;
    for (int side = 0; side < 2; ++side)
        for (const auto &[n, ns] : timeOf[side]) {
            const auto &w = written[n];
            const auto cycleNs = ns - static_cast<std::int64_t>(w.Offset * 1e9 / rate);
            anchorError = std::max(anchorError, std::abs(cycleNs - w.EntryNs));
        }
    std::printf(
        "MATRIX %s %s written=%zu lost=%zu+%zu loss-marks=%zu+%zu may-have-lost=%zu+%zu skipped=%zu+%zu "
        "dropped=%zu+%zu steps=%zu+%zu same-frame-worst=%lldns apart-after-jumps=%zu anchor-error=%.2fms\n",
        Mode().c_str(), StallName(stall), written.size(), tally[0].Lost, tally[1].Lost, tally[0].LossMarks,
        tally[1].LossMarks, tally[0].MayHaveMarks, tally[1].MayHaveMarks, tally[0].SkipMarks,
        tally[1].SkipMarks, tally[0].DropMarks, tally[1].DropMarks, tally[0].Steps, tally[1].Steps,
        static_cast<long long>(worst), afterJumps, static_cast<double>(anchorError) / 1e6);
}

INSTANTIATE_TEST_SUITE_P(Stalls, JackMatrix,
                         ::testing::Combine(::testing::Values(EStall::Korvane, EStall::Sender, EStall::Server,
                                                              EStall::Load),
                                            ::testing::Values(false, true)),
                         [](const auto &info) {
                             std::string name = StallName(std::get<0>(info.param));
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name + (std::get<1>(info.param) ? "_sync" : "_async");
                         });

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // also when ctest lists the tests
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
