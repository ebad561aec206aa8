// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiInput.h"
#include "FakeMidiBackend.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
using Bytes = std::vector<std::uint8_t>;

Bytes SysexOf(std::size_t size) {
    Bytes b(size, 0x11);
    b.front() = 0xF0;
    b.back() = 0xF7;
    for (std::size_t i = 1; i + 1 < size; ++i)
        b[i] = static_cast<std::uint8_t>(i & 0x7F);
    return b;
}

class MidiInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fake->SetDevices({"Synth Port", "Editor Port", "synth port"});
        QObject::connect(&Input, &TMidiInput::OnMidiInput, [this] {
            ++Notifications;
            if (TakeInHandler)
                if (auto e = Input.TakeNextEvent())
                    Taken.push_back(*e);
        });
    }
    void OpenAndStart(const std::string &name) {
        Input.SetProductName(name);
        Input.OpenInput();
        Input.StartInput();
    }
    static void Pump() { QCoreApplication::sendPostedEvents(); }
    std::vector<TMyMidiEvent> TakeAll() {
        std::vector<TMyMidiEvent> all;
        while (auto e = Input.TakeNextEvent())
            all.push_back(*e);
        return all;
    }

    std::shared_ptr<TFakeMidiBackend> Fake = std::make_shared<TFakeMidiBackend>();
    TMidiInput Input{nullptr, Fake};
    int Notifications = 0;
    bool TakeInHandler = false;
    std::vector<TMyMidiEvent> Taken;
};

TEST_F(MidiInputTest, ProductNameNeedsAnExactMatchAndOtherwiseKeepsThePreviousChoice) {
    Input.SetProductName("Editor Port");
    for (const char *name : {"", "editor port", "Editor", "Nothing", "Editor Port "}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(Input.SetProductName(name));
        EXPECT_EQ(Input.ProductName(), "Editor Port");
    }
    Input.SetProductName("synth port");
    EXPECT_EQ(Input.ProductName(), "synth port");
    Input.OpenInput();
    EXPECT_EQ(Fake->Inject("synth port", {0x90, 1, 2}), 1);
    EXPECT_EQ(Fake->Inject("Synth Port", {0x90, 1, 2}), 0);
}

TEST_F(MidiInputTest, ProductNameRaisesWithoutDevicesOrWhenTheListFailsOrWhileOpen) {
    Fake->SetDevices({});
    EXPECT_THROW(Input.SetProductName("Synth Port"), EMidiInputError);
    EXPECT_THROW(Input.SetProductName(""), EMidiInputError);
    EXPECT_EQ(Input.ProductName(), "");

    Fake->SetDevices({"Synth Port"});
    Fake->SetListError("device list unreadable");
    try {
        Input.SetProductName("Synth Port");
        FAIL() << "no error raised";
    } catch (const EMidiInputError &e) {
        EXPECT_STREQ(e.what(), "device list unreadable");
    }
    Fake->SetListError("");

    Fake->SetDevices({"Synth Port", "Editor Port"});
    Input.SetProductName("Synth Port");
    Input.OpenInput();
    EXPECT_THROW(Input.SetProductName("Editor Port"), EMidiInputError);
    EXPECT_EQ(Input.ProductName(), "Synth Port");
}

TEST_F(MidiInputTest, RefusedOpenIsQuietAndLaterOperationsDoNothing) {
    Input.SetProductName("Synth Port");
    Fake->SetOpenFails(true);
    Fake->SetStartError("would have been raised");
    EXPECT_NO_THROW(Input.OpenInput());
    EXPECT_FALSE(Input.IsOpen());
    EXPECT_NO_THROW(Input.StartInput());
    EXPECT_NO_THROW(Input.StopInput());
    EXPECT_NO_THROW(Input.CloseInput());
    EXPECT_EQ(Fake->Inject("Synth Port", {0x90, 1, 2}), 0);

    // A device that vanished after it was chosen is refused the same way.
    Fake->SetOpenFails(false);
    Fake->SetDevices({"Editor Port"});
    Input.OpenInput();
    EXPECT_FALSE(Input.IsOpen());
}

TEST_F(MidiInputTest, StartRefusalRaisesTheServiceText) {
    Input.SetProductName("Synth Port");
    Input.OpenInput();
    Fake->SetStartError("device is busy");
    try {
        Input.StartInput();
        FAIL() << "no error raised";
    } catch (const EMidiInputError &e) {
        EXPECT_STREQ(e.what(), "device is busy");
    }
    EXPECT_FALSE(Input.IsStarted());
    Fake->Inject("Synth Port", {0x90, 1, 2});
    Pump();
    EXPECT_EQ(Notifications, 0);

    // The refused input is closed again, so another device can be chosen and started.
    EXPECT_FALSE(Input.IsOpen());
    EXPECT_EQ(Fake->OpenPortCount(), 0);
    Fake->SetStartError("");
    OpenAndStart("Editor Port");
    EXPECT_EQ(Input.ProductName(), "Editor Port");
    EXPECT_TRUE(Input.IsStarted());
}

TEST_F(MidiInputTest, IntakeDropsClockAndSensingSplitsLongSysexAndKeepsOrder) {
    OpenAndStart("Synth Port");
    const Bytes small = {0xF0, 0x33, 0x01, 0x02, 0xF7};
    const Bytes big = SysexOf(10000);
    for (const Bytes &m : std::vector<Bytes>{
             {0x90, 0x3C, 0x64}, {0xF8}, {0xC5, 0x07}, {0xFE}, small, {0xF1, 0x23}, big, {0xFA}, {0xF8}})
        Fake->Inject("Synth Port", m);

    EXPECT_EQ(Input.QueuedCount(), 8u);
    Pump();
    EXPECT_EQ(Notifications, 1) << "one wake-up for what was queued meanwhile";
    const auto events = TakeAll();
    ASSERT_EQ(events.size(), 8u);

    auto expectShort = [](const TMyMidiEvent &e, int s, int d1, int d2) {
        EXPECT_EQ(e.StatusByte, s);
        EXPECT_EQ(e.DataByte1, d1);
        EXPECT_EQ(e.DataByte2, d2);
        EXPECT_EQ(e.SysexByteCount, 0);
        EXPECT_TRUE(e.SysexBytes.empty());
    };
    expectShort(events[0], 0x90, 0x3C, 0x64);
    expectShort(events[1], 0xC5, 0x07, 0);
    EXPECT_EQ(events[2].StatusByte, 0xF0);
    EXPECT_EQ(events[2].SysexBytes, small);
    EXPECT_EQ(events[2].SysexByteCount, small.size());
    expectShort(events[3], 0xF1, 0x23, 0);

    Bytes joined;
    const std::size_t sizes[] = {4096, 4096, 1808};
    for (int i = 0; i < 3; ++i) {
        const auto &piece = events[4 + i];
        EXPECT_EQ(piece.StatusByte, 0xF0);
        EXPECT_EQ(piece.DataByte1, 0);
        EXPECT_EQ(piece.SysexBytes.size(), sizes[i]);
        EXPECT_EQ(piece.SysexByteCount, sizes[i]);
        joined.insert(joined.end(), piece.SysexBytes.begin(), piece.SysexBytes.end());
    }
    EXPECT_EQ(joined, big);
    expectShort(events[7], 0xFA, 0, 0);
    EXPECT_EQ(Input.TakeNextEvent(), nullptr);
}

// The queue grows to its bound in bytes (sysex pieces count with their bytes); beyond it the new
// event is dropped and counted, the oldest kept.
TEST_F(MidiInputTest, QueueGrowsToItsBoundInBytesThenDropsTheNewEventAndCountsIt) {
    OpenAndStart("Synth Port");
    Bytes piece = SysexOf(TMidiInput::SysexBufferSize);
    const std::size_t fits =
        TMidiInput::QueueLimitBytes / TMidiInput::QueuedBytesOf(TMyMidiEvent::Sysex(piece));
    for (std::size_t i = 0; i < fits + 6; ++i) {
        piece[1] = static_cast<std::uint8_t>(i & 0x7F);
        piece[2] = static_cast<std::uint8_t>((i >> 7) & 0x7F);
        Fake->Inject("Synth Port", piece);
    }
    EXPECT_EQ(Input.QueuedCount(), fits);
    EXPECT_LE(Input.QueuedBytes(), TMidiInput::QueueLimitBytes);
    EXPECT_EQ(Input.DroppedCount(), 6u);
    // Short messages fit where a piece no longer does, as long as their bytes do; the drops before
    // it are marked where they happened, as a gap in front of it.
    Fake->Inject("Synth Port", {0x80, 1, 0});
    EXPECT_EQ(Input.QueuedCount(), fits + 2);
    Pump();
    EXPECT_EQ(Notifications, 1);
    const auto events = TakeAll();
    ASSERT_EQ(events.size(), fits + 2);
    EXPECT_EQ(events.front().SysexBytes[1] | events.front().SysexBytes[2] << 7, 0);
    const auto &last = events[fits - 1].SysexBytes; // the oldest are kept
    EXPECT_EQ(static_cast<std::size_t>(last[1] | last[2] << 7), (fits - 1) & 0x3FFF);
    EXPECT_EQ(events[fits].GapKind, TGapKind::Dropped);
    EXPECT_EQ(events[fits].GapCount, 6u);
    EXPECT_EQ(events[fits].TimeStampUs, events.back().TimeStampUs);
    EXPECT_EQ(events.back().StatusByte, 0x80);
    EXPECT_EQ(Input.QueuedBytes(), 0u);

    // Room again after taking.
    Fake->Inject("Synth Port", piece);
    EXPECT_EQ(Input.QueuedCount(), 1u);
    EXPECT_EQ(Input.DroppedCount(), 6u);
}

TEST_F(MidiInputTest, NothingIsQueuedWhileStoppedAndCloseDiscardsQueueAndNotifications) {
    Input.SetProductName("Synth Port");
    Input.OpenInput();
    Fake->Inject("Synth Port", {0x90, 1, 2}); // opened, not started
    EXPECT_EQ(Input.QueuedCount(), 0u);
    Input.StartInput();
    Fake->Inject("Synth Port", {0x90, 1, 2});
    Input.StopInput();
    Fake->Inject("Synth Port", {0x90, 3, 4});
    EXPECT_EQ(Input.QueuedCount(), 1u);

    Input.StartInput();
    Fake->Inject("Synth Port", {0x90, 5, 6});
    Input.CloseInput();
    EXPECT_EQ(Fake->OpenPortCount(), 0);
    Pump();
    EXPECT_EQ(Notifications, 0);
    EXPECT_EQ(Input.TakeNextEvent(), nullptr);

    // Reopened, it starts from an empty queue.
    OpenAndStart("Synth Port");
    Fake->Inject("Synth Port", {0x90, 7, 8});
    Pump();
    EXPECT_EQ(Notifications, 1);
    ASSERT_EQ(Input.QueuedCount(), 1u);
    EXPECT_EQ(Input.TakeNextEvent()->DataByte1, 7);
}

// Stop loses nothing: what the port had taken but not yet handed on (a JACK ring) comes after
// what is queued, all of it stays queued for the owner to take before it closes the input, and
// nothing that arrives after Stop is queued.
TEST_F(MidiInputTest, StopHandsOnWhatThePortHeldAndTheOwnerTakesAllOfItBeforeClosing) {
    OpenAndStart("Synth Port");
    constexpr int kQueued = 5000;
    for (int i = 0; i < kQueued; ++i)
        Fake->Inject("Synth Port",
                     {0x90, static_cast<std::uint8_t>(i & 0x7F), static_cast<std::uint8_t>(i >> 7)});
    Fake->HoldUntilStop("Synth Port", {0xB0, 1, 1});
    Fake->HoldUntilStop("Synth Port", {0xB0, 2, 2});
    Input.StopInput();
    EXPECT_FALSE(Input.IsStarted());
    Fake->Inject("Synth Port", {0xC0, 3}); // after Stop
    const auto events = TakeAll();
    Input.CloseInput();
    ASSERT_EQ(events.size(), kQueued + 2u);
    for (int i = 0; i < kQueued; ++i)
        ASSERT_EQ(events[i].DataByte1 | events[i].DataByte2 << 7, i);
    EXPECT_EQ(events[kQueued].StatusByte, 0xB0);
    EXPECT_EQ(events[kQueued + 1].DataByte1, 2);
}

// Korvane's own JACK port keeps its place while the input is closed, so the connections others
// made to it stay: taking nothing meanwhile, it is taken up again by the next open on the same
// names; other names close it first.
TEST_F(MidiInputTest, AnOwnPortThatKeepsItsWiringIsKeptAcrossCloseAndOpen) {
    Fake->SetOwnPortSystems({"JACK"});
    Fake->SetOwnPortsKeepWiring(true);
    Input.SetOwnPortNames("Korvane nm", "nm in");
    OpenAndStart(OwnPortName("JACK"));
    Fake->Inject("Korvane nm:nm in", {0x90, 1, 1});
    Input.StopInput();
    TakeAll();
    Input.CloseInput();
    EXPECT_FALSE(Input.IsOpen());
    EXPECT_EQ(Fake->OpenPortCount(), 1) << "the own port was closed";
    EXPECT_EQ(Fake->Inject("Korvane nm:nm in", {0x90, 2, 2}), 1);
    OpenAndStart(OwnPortName("JACK"));
    EXPECT_EQ(Fake->OpenPortCount(), 1) << "a second port was opened beside the kept one";
    Fake->Inject("Korvane nm:nm in", {0x90, 3, 3});
    const auto events = TakeAll();
    ASSERT_EQ(events.size(), 1u) << "what came while closed was taken";
    EXPECT_EQ(events[0].DataByte1, 3);

    Input.StopInput();
    Input.CloseInput();
    Input.SetOwnPortNames("Korvane pc", "pc in");
    OpenAndStart(OwnPortName("JACK"));
    EXPECT_EQ(Fake->OpenPortCount(), 1);
    EXPECT_EQ(Fake->Inject("Korvane nm:nm in", {0x90, 4, 4}), 0);
    EXPECT_EQ(Fake->Inject("Korvane pc:pc in", {0x90, 5, 5}), 1);
}

// A handler that takes only one event per notification still gets every event: what it leaves
// is announced again.
TEST_F(MidiInputTest, EventsFromDeviceThreadsArriveInOrderAndWhatTheHandlerLeavesIsAnnouncedAgain) {
    OpenAndStart("Synth Port");
    TakeInHandler = true;
    constexpr int kThreads = 3, kPerThread = 2000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                while (Input.QueuedCount() > 900) // a device does not outrun the taker forever
                    std::this_thread::yield();
                Fake->Inject("Synth Port",
                             {static_cast<std::uint8_t>(0x90 + t), static_cast<std::uint8_t>(i & 0x7F),
                              static_cast<std::uint8_t>(i >> 7)});
            }
            --running;
        });
    while (running > 0 || Input.QueuedCount() > 0)
        QCoreApplication::processEvents();
    for (auto &t : threads)
        t.join();
    Pump();

    EXPECT_EQ(Input.DroppedCount(), 0u);
    EXPECT_EQ(Notifications, kThreads * kPerThread) << "one notification per event taken, none idle";
    ASSERT_EQ(Taken.size(), static_cast<std::size_t>(kThreads * kPerThread));
    int next[kThreads] = {};
    for (const auto &e : Taken) {
        const int t = e.StatusByte - 0x90;
        ASSERT_EQ(e.DataByte1 | e.DataByte2 << 7, next[t]) << "thread " << t;
        ++next[t];
    }
}

TEST_F(MidiInputTest, TimeStampCountsFromStart) {
    OpenAndStart("Synth Port");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Fake->Inject("Synth Port", {0x90, 1, 2});
    const auto e = Input.TakeNextEvent();
    ASSERT_NE(e, nullptr);
    EXPECT_GE(e->TimeStampMs, 30u);
    EXPECT_LT(e->TimeStampMs, 60'000u);
}

// Losses of the device layer travel in the queue where they happened: missed JACK cycles counted
// apart from dropped events, neighbouring gaps of one kind joined, none dropped at the bound.
TEST_F(MidiInputTest, LossesOfThePortAreQueuedAsGapsInTheirPlace) {
    OpenAndStart("Synth Port");
    Fake->Inject("Synth Port", {0x90, 1, 2});
    TPortGap cycles{TPortGap::MissedCycles};
    cycles.Count = 2;
    cycles.SpanNs = 10'666'667;
    Fake->InjectGap("Synth Port", cycles);
    Fake->InjectGap("Synth Port", cycles); // joins the one before
    TPortGap dropped{TPortGap::Dropped};
    dropped.Count = 3;
    Fake->InjectGap("Synth Port", dropped);
    Fake->Inject("Synth Port", {0x90, 3, 4});
    EXPECT_EQ(Input.MissedCycles(), 4u);
    EXPECT_EQ(Input.MissedNs(), 21'333'334);
    const auto events = TakeAll();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].DataByte1, 1);
    EXPECT_EQ(events[1].GapKind, TGapKind::MissedCycles);
    EXPECT_EQ(events[1].GapCount, 4u);
    EXPECT_EQ(events[1].GapSpanUs, 21'332u);
    EXPECT_EQ(GapText(1, events[1]), "gap: missed 4 JACK cycles (21.3 ms)");
    EXPECT_EQ(events[2].GapKind, TGapKind::Dropped);
    EXPECT_EQ(events[3].DataByte1, 3);

    // A gap finds room in a full queue.
    Bytes piece = SysexOf(TMidiInput::SysexBufferSize);
    while (Input.QueuedBytes() + TMidiInput::QueuedBytesOf(TMyMidiEvent::Sysex(piece)) <=
           TMidiInput::QueueLimitBytes)
        Fake->Inject("Synth Port", piece);
    Fake->InjectGap("Synth Port", cycles);
    const auto full = TakeAll();
    EXPECT_EQ(full.back().GapKind, TGapKind::MissedCycles);

    // Opened anew, the counts start from zero.
    Input.CloseInput();
    OpenAndStart("Synth Port");
    EXPECT_EQ(Input.MissedCycles(), 0u);
}

// A device that goes away leaves its queued events to be taken, announced although no port is
// open; the time without it is a gap before what it sends when it is back; closing discards what
// is left, so nothing comes out after the next start with old times.
TEST_F(MidiInputTest, AGoneDeviceLeavesItsEventsAndItsAbsenceIsAGap) {
    OpenAndStart("Synth Port");
    Fake->Inject("Synth Port", {0x90, 1, 2});
    Fake->Vanish("Synth Port");
    EXPECT_TRUE(Input.IsUnavailable());
    Input.NoteUnavailable();
    EXPECT_FALSE(Input.Reopen()); // still gone: the failed reopen drops the dead port
    Pump();
    TakeInHandler = true;
    Pump();
    ASSERT_EQ(Taken.size(), 1u) << "the event queued before the device went was never announced";
    EXPECT_EQ(Taken[0].DataByte1, 1);

    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    Fake->SetDevices({"Synth Port"});
    EXPECT_TRUE(Input.Reopen());
    Fake->Inject("Synth Port", {0x90, 3, 4});
    for (int i = 0; i < 5; ++i) // one event a notification; what is left is announced again
        Pump();
    ASSERT_EQ(Taken.size(), 3u);
    EXPECT_EQ(Taken[1].GapKind, TGapKind::Unavailable);
    EXPECT_GE(Taken[1].GapSpanUs, 120'000u);
    EXPECT_LT(Taken[1].GapSpanUs, 60'000'000u);
    EXPECT_EQ(Taken[2].DataByte1, 3);

    // Gone again with an event queued, then closed while gone: nothing is left for the next start.
    TakeInHandler = false;
    Fake->Inject("Synth Port", {0x90, 5, 6});
    Fake->Vanish("Synth Port");
    EXPECT_FALSE(Input.Reopen());
    Input.StopInput();
    Input.CloseInput();
    Fake->SetDevices({"Synth Port"});
    OpenAndStart("Synth Port");
    Pump();
    EXPECT_EQ(Input.TakeNextEvent(), nullptr) << "an event of the last run came out after the start";
}

TEST(GapTexts, ReadBackAsTheyAreWritten) {
    const struct {
        TMyMidiEvent Gap;
        std::uint8_t Source;
        const char *Text;
    } cases[] = {
        {TMyMidiEvent::Gap(TGapKind::MissedCycles, 2, 10'667), 1, "gap: missed 2 JACK cycles (10.7 ms)"},
        {TMyMidiEvent::Gap(TGapKind::MissedCycles, 1, 5'333), 0, "gap: missed 1 JACK cycle (5.3 ms)"},
        {TMyMidiEvent::Gap(TGapKind::Skipped, 15, 80'000), 1, "gap: JACK skipped 15 cycles (80.0 ms)"},
        {TMyMidiEvent::Gap(TGapKind::Skipped, 1, 21'333), 0, "gap: JACK skipped 1 cycle (21.3 ms)"},
        {TMyMidiEvent::Gap(TGapKind::MayHaveMissed, 3, 16'000), 1,
         "gap: may have lost 3 JACK cycles (16.0 ms)"},
        {TMyMidiEvent::Gap(TGapKind::MayHaveMissed, 1, 5'333), 0, "gap: may have lost 1 JACK cycle (5.3 ms)"},
        {TMyMidiEvent::Gap(TGapKind::Dropped, 12, 0), 1, "gap: dropped 12 events"},
        {TMyMidiEvent::Gap(TGapKind::Dropped, 1, 0), 1, "gap: dropped 1 event"},
        {TMyMidiEvent::Gap(TGapKind::Unavailable, 0, 4'249'999), 1, "gap: nm not available for 4.2 s"},
        {TMyMidiEvent::Gap(TGapKind::Unavailable, 0, 60'050'000), 0, "gap: pc not available for 60.1 s"},
        {TMyMidiEvent::Gap(TGapKind::Late, 0, 325'040), 0, "gap: pc event recorded 325.0 ms late"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(GapText(c.Source, c.Gap), c.Text);
        TMyMidiEvent back;
        ASSERT_TRUE(ParseGapText(c.Text, back));
        EXPECT_EQ(back.GapKind, c.Gap.GapKind);
        EXPECT_EQ(back.GapCount, c.Gap.GapCount);
        EXPECT_EQ(GapText(c.Source, back), c.Text);
    }
    TMyMidiEvent none;
    for (const char *other :
         {"gap:", "gap: missed x JACK cycles (1.0 ms)", "gap: dropped 3 events!", "marker"})
        EXPECT_FALSE(ParseGapText(other, none)) << other;
}

TEST(MidiDeviceNames, AlsaNumbersAreStripped) {
    const std::pair<const char *, const char *> cases[] = {
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"USB MIDI Interface:USB MIDI Interface MIDI 1 128:0",
         "USB MIDI Interface:USB MIDI Interface MIDI 1"},
        {"korvane-e2e:nm", "korvane-e2e:nm"},
        {"Port 2", "Port 2"},
        {"Weird 1:2 name 20:1", "Weird 1:2 name"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(StripAlsaPortNumbers(in), out) << in;
}

TEST(MidiDeviceList, FollowsTheDefaultBackend) {
    auto fake = std::make_shared<TFakeMidiBackend>();
    fake->SetDevices({"One", "Two"});
    auto previous = SetDefaultMidiBackend(fake);
    EXPECT_EQ(MidiInputDeviceCount(), 2);
    EXPECT_EQ(MidiInputProductName(1), "Two");
    EXPECT_EQ(MidiInputProductName(2), "");
    fake->SetListError("broken");
    EXPECT_EQ(MidiInputDeviceCount(), 0);
    SetDefaultMidiBackend(previous);
}

TEST(MidiDeviceList, RealSystemWithoutServersIsQuietAndHarmless) {
    // No JACK server of this name exists; the ALSA sequencer may or may not.
    qputenv("JACK_DEFAULT_SERVER", "korvane-no-such-server");
    EXPECT_NO_THROW(MidiInputDeviceCount());
    TMidiInput input(nullptr, CreateRtMidiBackend());
    try {
        input.SetProductName("korvane: no such device");
    } catch (const EMidiInputError &) {
        // no device at all
    }
    EXPECT_EQ(input.ProductName(), "");
    input.OpenInput();
    EXPECT_FALSE(input.IsOpen());
    qunsetenv("JACK_DEFAULT_SERVER");
}
} // namespace
