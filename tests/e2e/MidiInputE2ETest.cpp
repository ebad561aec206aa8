// SPDX-License-Identifier: GPL-3.0-or-later
// TMidiInput against a real JACK server (dummy driver): a sender port plays the synthesizer.

#include "ErrorReport.h"
#include "JackHarness.h"
#include "JackMidiInput.h"
#include "MidiInput.h"

#include <gtest/gtest.h>

#include <jack/midiport.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class MidiInputE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = e2e::ServerMissing(); !missing.empty())
            GTEST_SKIP() << missing;
        std::string error;
        // A test of a held-up callback needs a server that does not wait for it.
        Server.Synchronous = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                 .find("Missed") == std::string::npos;
        ASSERT_TRUE(Server.Start(&error)) << error;
        Sender = std::make_unique<e2e::TJackSender>("korvane-e2e", "nm");
        QObject::connect(&Input, &TMidiInput::OnMidiInput, [this] {
            if (auto e = Input.TakeNextEvent())
                Received.push_back(*e);
        });
    }
    void TearDown() override {
        Input.CloseInput();
        Sender.reset();
        Server.Stop();
    }

    // Opens the input on the sender's port and waits until the connection carries messages.
    void OpenOnSender() {
        ASSERT_NO_THROW(Input.SetProductName(Sender->ProductName()));
        ASSERT_EQ(Input.ProductName(), Sender->ProductName());
        Input.OpenInput();
        ASSERT_TRUE(Input.IsOpen());
        Input.StartInput();
        bool arrived = false;
        for (int i = 0; i < 50 && !arrived; ++i) {
            Sender->Send({0xB0, 0x7F, 0x7F});
            arrived = e2e::WaitFor([&] { return !Received.empty(); }, 100ms);
        }
        ASSERT_TRUE(arrived) << "nothing arrived through JACK";
        e2e::WaitFor([] { return false; }, 50ms);
        Received.clear();
    }

    e2e::TJackServer Server;
    std::unique_ptr<e2e::TJackSender> Sender;
    TMidiInput Input;
    std::vector<TMyMidiEvent> Received;
};

TEST_F(MidiInputE2E, SysexChannelMessagesAndLongSysexArriveClockIsDropped) {
    OpenOnSender();
    Bytes big(10000);
    big.front() = 0xF0;
    big.back() = 0xF7;
    for (std::size_t i = 1; i + 1 < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i % 127);
    const Bytes small = {0xF0, 0x33, 0x0C, 0x16, 0x7F, 0xF7};

    Sender->Send(small);
    Sender->Send({0x90, 0x3C, 0x64});
    Sender->Send({0xF8});
    Sender->Send({0xFE});
    Sender->Send({0xC3, 0x05});
    Sender->Send(big);
    Sender->Send({0xB1, 0x07, 0x10});
    ASSERT_TRUE(e2e::WaitFor([&] { return Received.size() >= 7; }, 5s)) << Received.size() << " events";
    e2e::WaitFor([] { return false; }, 100ms); // nothing more may come
    ASSERT_EQ(Received.size(), 7u);

    EXPECT_EQ(Received[0].SysexBytes, small);
    EXPECT_EQ(Received[0].SysexByteCount, small.size());
    EXPECT_EQ(Received[1].StatusByte, 0x90);
    EXPECT_EQ(Received[1].DataByte1, 0x3C);
    EXPECT_EQ(Received[1].DataByte2, 0x64);
    EXPECT_EQ(Received[2].StatusByte, 0xC3);
    EXPECT_EQ(Received[2].DataByte1, 0x05);
    Bytes joined;
    const std::size_t sizes[] = {4096, 4096, 1808};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Received[3 + i].StatusByte, 0xF0);
        EXPECT_EQ(Received[3 + i].SysexBytes.size(), sizes[i]);
        joined.insert(joined.end(), Received[3 + i].SysexBytes.begin(), Received[3 + i].SysexBytes.end());
    }
    EXPECT_EQ(joined, big);
    EXPECT_EQ(Received[6].StatusByte, 0xB1);
    EXPECT_EQ(Input.DroppedCount(), 0u);
}

TEST_F(MidiInputE2E, FloodOfTenThousandMessagesPerSecondLosesNothing) {
    OpenOnSender();
    constexpr int kCount = 20000; // 2 s at 10,000 messages per second
    std::thread sender([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCount; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(100) * i);
            Sender->Send({static_cast<std::uint8_t>(0xB0 | (i >> 14)), static_cast<std::uint8_t>(i & 0x7F),
                          static_cast<std::uint8_t>((i >> 7) & 0x7F)});
        }
    });
    std::vector<int> numbers;
    int gapEvents = 0;
    const auto messages = [&] {
        numbers.clear();
        gapEvents = 0;
        for (const auto &e : Received) {
            if (e.IsGap())
                ++gapEvents;
            else
                numbers.push_back((e.StatusByte & 0x0F) << 14 | e.DataByte2 << 7 | e.DataByte1);
        }
        return numbers.size();
    };
    const bool all = e2e::WaitFor([&] { return messages() >= kCount; }, 20s);
    sender.join();
    messages();
    for (std::size_t k = 1; k < numbers.size(); ++k)
        ASSERT_LT(numbers[k - 1], numbers[k]) << "out of order or twice at " << k;
    if (!all) {
        std::vector<bool> seen(kCount);
        for (int n : numbers)
            seen[static_cast<std::size_t>(n)] = true;
        std::string gaps;
        for (int i = 0; i < kCount; ++i)
            if (!seen[i] && (i == 0 || seen[i - 1]))
                gaps += " " + std::to_string(i);
        const std::string what = std::to_string(Received.size()) + " of " + std::to_string(kCount) +
                                 " arrived; missing runs start at" + gaps;
        // PipeWire does not wait for a late client as jackd -S does: the messages of a cycle the
        // input missed are gone (rarely, at its quantum of 1024 frames, on a busy machine), and
        // the input must count those cycles and mark them where they were, as missed or, where it
        // cannot tell its own miss from the graph's, as cycles that may have lost messages.
        if (e2e::ServerKind() == e2e::EServerKind::PipeWire) {
            EXPECT_GT(Input.MissedCycles() + Input.MayHaveMissedCycles(), 0u) << what;
            EXPECT_GT(gapEvents, 0) << what;
            return;
        }
        FAIL() << what << ", dropped " << Input.DroppedCount();
    }
    EXPECT_EQ(Input.DroppedCount(), 0u);
    // Under PipeWire a missed cycle need not have held a message.
    if (e2e::ServerKind() == e2e::EServerKind::Jackd)
        EXPECT_EQ(gapEvents, 0);
    EXPECT_EQ(numbers.back(), kCount - 1);
}

TEST_F(MidiInputE2E, ServerThatGoesAwayIsQuiet) {
    OpenOnSender();
    Sender.reset();
    Server.Stop();
    e2e::WaitFor([] { return false; }, 200ms);
    const auto started = std::chrono::steady_clock::now();
    Input.StopInput();
    Input.CloseInput();
    EXPECT_FALSE(Input.IsOpen());
    // Choosing and opening again finds nothing and stays quiet.
    try {
        Input.SetProductName("korvane-e2e:nm");
    } catch (const EMidiInputError &) {
    }
    Input.OpenInput();
    EXPECT_FALSE(Input.IsOpen());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}
// Two inputs on devices at once, as the window's "nm" and "pc": each reads through a client of its
// side under exactly its name (a renamed or shared name would connect the wrong port, or none),
// and each gets its own sender's messages only.
TEST_F(MidiInputE2E, TwoDeviceInputsReadThroughPortsNamedAfterTheirSide) {
    e2e::TJackSender pc("korvane-e2e-pc", "pc");
    TMidiInput second;
    std::vector<TMyMidiEvent> fromPc;
    QObject::connect(&second, &TMidiInput::OnMidiInput, [&] {
        if (auto e = second.TakeNextEvent())
            fromPc.push_back(*e);
    });
    Input.SetOwnPortNames("Korvane nm", "nm in");
    second.SetOwnPortNames("Korvane pc", "pc in");
    OpenOnSender();
    second.SetProductName(pc.ProductName());
    second.OpenInput();
    ASSERT_TRUE(second.IsOpen());
    ASSERT_NO_THROW(second.StartInput());

    e2e::TPatchbay patchbay;
    EXPECT_TRUE(patchbay.Connected(Sender->ProductName(), "Korvane nm:nm device"));
    EXPECT_TRUE(patchbay.Connected(pc.ProductName(), "Korvane pc:pc device"));
    EXPECT_TRUE(patchbay.Ports("^Korvane-").empty());
    Sender->Send({0x90, 0x3C, 0x40});
    pc.Send({0xC1, 0x05});
    ASSERT_TRUE(e2e::WaitFor([&] { return !Received.empty() && !fromPc.empty(); }, 5s));
    e2e::WaitFor([] { return false; }, 100ms);
    ASSERT_EQ(Received.size(), 1u);
    ASSERT_EQ(fromPc.size(), 1u);
    EXPECT_EQ(Received[0].StatusByte, 0x90);
    EXPECT_EQ(fromPc[0].StatusByte, 0xC1);
    second.CloseInput();
}

// Another client already has the input's name (a second Korvane): the input stays unavailable
// rather than open under another name, and opens once the name is free.
TEST_F(MidiInputE2E, ANameAnotherClientHasIsRefusedUntilItIsFree) {
    auto other = std::make_unique<e2e::TJackSender>("Korvane nm", "nm device");
    Input.SetOwnPortNames("Korvane nm", "nm in");
    Input.SetProductName(Sender->ProductName());
    Input.OpenInput();
    EXPECT_FALSE(Input.IsOpen());
    EXPECT_TRUE(Input.IsUnavailable());
    e2e::TPatchbay patchbay;
    EXPECT_TRUE(patchbay.Ports("^Korvane nm-").empty());
    EXPECT_FALSE(Input.Reopen());

    other.reset();
    ASSERT_TRUE(e2e::WaitFor([&] { return Input.Reopen(); }, 5s));
    EXPECT_TRUE(patchbay.Connected(Sender->ProductName(), "Korvane nm:nm device"));
}

// A patchbay takes the device's connection away: the input notices, as when the device went, and
// connects it again when it is opened again.
TEST_F(MidiInputE2E, ADeviceDisconnectedByAPatchbayIsNoticedAndConnectedAgain) {
    Input.SetOwnPortNames("Korvane nm", "nm in");
    OpenOnSender();
    EXPECT_FALSE(Input.IsUnavailable());
    e2e::TPatchbay patchbay;
    ASSERT_TRUE(patchbay.Disconnect(Sender->ProductName(), "Korvane nm:nm device"));
    ASSERT_TRUE(e2e::WaitFor([&] { return Input.IsUnavailable(); }, 2s));

    ASSERT_TRUE(Input.Reopen());
    EXPECT_TRUE(patchbay.Connected(Sender->ProductName(), "Korvane nm:nm device"));
    EXPECT_TRUE(Input.IsStarted());
    bool arrived = false;
    for (int i = 0; i < 50 && !arrived; ++i) {
        Sender->Send({0xB0, 0x07, 0x64});
        arrived = e2e::WaitFor([&] { return !Received.empty(); }, 100ms);
    }
    EXPECT_TRUE(arrived);
}

// Messages written at different frames of one JACK cycle keep their gaps: each is stamped by its
// frame (48 kHz: a frame is 20.8 us), not by when the cycle reached the input.
TEST_F(MidiInputE2E, EventsOfOneCycleAreStampedByTheirFrames) {
    static constexpr jack_nframes_t kOffsets[] = {0, 10, 60, 128, 250};
    struct TFrameSender {
        jack_client_t *Client = nullptr;
        jack_port_t *Port = nullptr;
        std::atomic<bool> Armed{false};
        static int Process(jack_nframes_t frames, void *self) {
            auto *me = static_cast<TFrameSender *>(self);
            void *buffer = jack_port_get_buffer(me->Port, frames);
            jack_midi_clear_buffer(buffer);
            if (!me->Armed.exchange(false))
                return 0;
            for (jack_nframes_t at : kOffsets) {
                const jack_midi_data_t note[3] = {0x90, static_cast<jack_midi_data_t>(at & 0x7F), 0x40};
                jack_midi_event_write(buffer, std::min(at, frames - 1), note, 3);
            }
            return 0;
        }
    } sender;
    jack_status_t status{};
    sender.Client = jack_client_open("korvane-e2e-frames", JackNoStartServer, &status);
    ASSERT_NE(sender.Client, nullptr);
    sender.Port = jack_port_register(sender.Client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(sender.Client, &TFrameSender::Process, &sender);
    ASSERT_EQ(jack_activate(sender.Client), 0);
    const double frameUs = 1e6 / jack_get_sample_rate(sender.Client);
    ASSERT_NO_THROW(Input.SetProductName("korvane-e2e-frames:out"));
    Input.OpenInput();
    ASSERT_TRUE(Input.IsOpen());
    Input.StartInput();
    std::this_thread::sleep_for(50ms); // the connection is made
    sender.Armed = true;
    const bool all = e2e::WaitFor([&] { return Received.size() >= 5; }, 5s);
    jack_deactivate(sender.Client);
    jack_client_close(sender.Client);
    ASSERT_TRUE(all) << Received.size() << " of 5 arrived";
    ASSERT_EQ(Received.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        const double expected = (kOffsets[i] - kOffsets[0]) * frameUs;
        const double got = static_cast<double>(Received[i].TimeStampUs) - static_cast<double>(Received[0].TimeStampUs);
        // The cycle's length comes from JACK's filtered period estimate, which drifts a little
        // under load: within 50 µs, a hundredth of a period (stamps by arrival would be off by up
        // to the whole period).
        EXPECT_NEAR(got, expected, 50.0);
        EXPECT_EQ(Received[i].TimeStampMs, Received[i].TimeStampUs / 1000);
    }
}

// Korvane's own port keeps the connections others made to it across Stop and Start (the window
// stops, takes what was received, and closes the input, then opens and starts it again): the
// sender still reaches it without connecting anew, and nothing sent while stopped comes out.
TEST_F(MidiInputE2E, OwnPortKeepsItsConnectionsAcrossStopAndStart) {
    Input.SetOwnPortNames("Korvane nm", "nm in");
    ASSERT_NO_THROW(Input.SetProductName(OwnPortName("JACK")));
    Input.OpenInput();
    ASSERT_TRUE(Input.IsOpen());
    Input.StartInput();
    e2e::TPatchbay patchbay;
    ASSERT_TRUE(patchbay.Connect(Sender->ProductName(), "Korvane nm:nm in"));
    const auto receives = [&](std::uint8_t tag) {
        for (int i = 0; i < 50; ++i) {
            Sender->Send({0xB0, 0x07, tag});
            if (e2e::WaitFor([&] { return !Received.empty(); }, 100ms))
                return Received.back().DataByte2 == tag;
        }
        return false;
    };
    ASSERT_TRUE(receives(1));
    Input.StopInput();
    while (auto e = Input.TakeNextEvent())
        Received.push_back(*e);
    Input.CloseInput();
    Received.clear();
    EXPECT_TRUE(patchbay.Connected(Sender->ProductName(), "Korvane nm:nm in"));
    Sender->Send({0xB0, 0x07, 2}); // while stopped
    e2e::WaitFor([] { return false; }, 100ms);
    EXPECT_TRUE(Received.empty());

    Input.OpenInput();
    Input.StartInput();
    EXPECT_TRUE(patchbay.Connected(Sender->ProductName(), "Korvane nm:nm in"));
    Sender->Send({0xB0, 0x07, 3});
    ASSERT_TRUE(e2e::WaitFor([&] { return !Received.empty(); }, 2s)) << "nothing arrived after Start";
    EXPECT_EQ(Received.front().DataByte2, 3) << "a message sent while stopped came out";
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // also when ctest lists the tests
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

// A process callback held up past its cycle (the machine stalled it): every message sent is either
// received or lies in a place the input marks as a gap, and the missed cycles are counted.
TEST_F(MidiInputE2E, MessagesOfCyclesTheCallbackMissedAreMarkedAsAGap) {
    OpenOnSender();
    constexpr int kCount = 1200; // 0.6 s at 2,000 messages per second
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCount; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(500) * i);
            Sender->Send({static_cast<std::uint8_t>(0xB0), static_cast<std::uint8_t>(i & 0x7F),
                          static_cast<std::uint8_t>((i >> 7) & 0x7F)});
            sent = i + 1;
        }
    });
    while (sent < 200)
        e2e::WaitFor([] { return false; }, 5ms);
    StallNextJackCycleForTest(120);
    sender.join();
    e2e::WaitFor([] { return false; }, 500ms);
    if (std::getenv("KORVANE_E2E_DUMP"))
        for (const TMyMidiEvent &e : Received)
            std::fprintf(stderr, "%s %llu\n",
                         e.IsGap() ? GapText(1, e).c_str() : std::to_string(e.DataByte2 << 7 | e.DataByte1).c_str(),
                         static_cast<unsigned long long>(e.TimeStampUs));
    int next = 0, gaps = 0;
    std::uint64_t lastUs = 0;
    bool gapSinceLast = false;
    for (const TMyMidiEvent &e : Received) {
        ASSERT_GE(e.TimeStampUs, lastUs) << "an input's time stepped back";
        lastUs = e.TimeStampUs;
        if (e.IsGap()) {
            // The stalled callback's own loss; on a busy machine the graph's later jumps, which
            // the input cannot pin on itself, may have lost some more.
            EXPECT_TRUE(e.GapKind == TGapKind::MissedCycles || e.GapKind == TGapKind::MayHaveMissed)
                << GapText(1, e);
            gapSinceLast = true;
            gaps += e.GapKind == TGapKind::MissedCycles;
            continue;
        }
        const int n = e.DataByte2 << 7 | e.DataByte1;
        if (n != next) {
            EXPECT_TRUE(gapSinceLast) << "messages " << next << " to " << n - 1 << " went missing unmarked";
        }
        gapSinceLast = false;
        next = n + 1;
    }
    EXPECT_EQ(next, kCount);
    EXPECT_GE(gaps, 1) << "the stalled callback missed no cycle";
    EXPECT_GE(Input.MissedCycles(), 1u);
    // 120 ms of 5.3 ms cycles, less the one the callback was in.
    EXPECT_GE(Input.MissedNs(), 80'000'000);
    EXPECT_LE(Input.MissedNs(), 400'000'000);
}
