// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tests of captures share: events compared by input, time and bytes, a sample capture
// with what is hard to keep, and a folder per test.

#include "MidiStream.h"
#include "Smf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace smftest {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

struct Ev {
    int Source;
    std::uint32_t Time;
    Bytes Wire; // status and data bytes, or the sysex piece
    bool operator==(const Ev &) const = default;
};

inline std::ostream &operator<<(std::ostream &o, const Ev &e) {
    o << "{src " << e.Source << " t " << e.Time << " [" << e.Wire.size() << "]";
    for (std::size_t i = 0; i < std::min<std::size_t>(e.Wire.size(), 6); ++i)
        o << ' ' << std::hex << int(e.Wire[i]) << std::dec;
    return o << "}";
}

inline Ev ToEv(const TCaptureEvent &c) {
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

inline TMyMidiEvent FromEv(const Ev &e) {
    return e.Wire[0] == 0xF0 || e.Wire[0] < 0x80 || e.Wire.size() != 3
               ? TMyMidiEvent::Sysex(e.Wire)
               : TMyMidiEvent::Short(e.Wire[0], e.Wire[1], e.Wire[2]);
}

inline std::vector<Ev> ReadAll(const std::string &path, int defaultSource = 1) {
    std::vector<Ev> out;
    ReadSmfFile(path, defaultSource, [&](TCaptureEvent &&e) { out.push_back(ToEv(e)); });
    return out;
}

inline std::vector<Ev> ReadBytes(const Bytes &b, int defaultSource = 1) {
    std::vector<Ev> out;
    ReadSmf(b.data(), b.size(), defaultSource, [&](TCaptureEvent &&e) { out.push_back(ToEv(e)); });
    return out;
}

inline Bytes FileBytes(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A capture of both inputs with what is hard to keep: a long sysex in pieces interleaved with the
// other input, real-time inside a sysex, a sysex cut by a channel message, system common, a gap.
inline std::vector<Ev> Sample() {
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

// Each test in a folder of its own, removed after it.
class TSmfTest : public ::testing::Test {
protected:
    fs::path Dir;
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("korvane-smf-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
};

// Checks what a strict reader checks: chunks that end where their lengths say, the last one at the
// end of the file, no recording mark. Returns the track count.
inline int StrictTracks(const Bytes &b) {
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

} // namespace smftest
