// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-decode as users run it: a separate process, its output and exit status.

#include "FilterCases.h"
#include "Smf.h"
#include "TestBytes.h"
#include "Text.h"
#include "SampleCaptureStats.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class DecodeTool : public ::testing::Test {
protected:
    fs::path Dir;

    void SetUp() override {
        Dir = fs::temp_directory_path() / ("korvane-decode-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    fs::path Write(const std::string &name, const std::string &bytes) {
        const fs::path p = Dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // Runs the tool with the arguments (a shell word list) and stdin.
    ToolRun Decode(const std::string &args, const std::string &input = "") {
        Write("stdin", input);
        return RunTool(Dir, DECODE_TOOL, args, "<stdin");
    }

    // Starts the tool with the arguments reading the pipe In and writing the pipe Out, as on a live
    // source; returns its process.
    pid_t StartOnPipes(std::initializer_list<const char *> args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return -1;
        const pid_t child = fork();
        if (child == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<char *> argv{const_cast<char *>(DECODE_TOOL)};
            for (const char *a : args)
                argv.push_back(const_cast<char *>(a));
            argv.push_back(nullptr);
            execv(DECODE_TOOL, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        In = in[1];
        Out = out[0];
        return child;
    }
    int In = -1, Out = -1;
};

// text as one shell word.
std::string ShellWord(const std::string &text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Sysex(std::size_t total, char fill = 0x11) {
    std::string s(total, fill);
    s.front() = '\xF0';
    s.back() = '\xF7';
    return s;
}

TEST_F(DecodeTool, SampleCaptureGivesTheKnownRows) {
    const ToolRun r = Decode(std::string("--notifications ") + SAMPLES_DIR + "/capture.syx");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, ReadFile(fs::path(SAMPLES_DIR) / "capture.rows"));
    EXPECT_EQ(r.Err, "");
}

TEST_F(DecodeTool, StreamRules) {
    const struct {
        const char *Args, *Input, *Out;
    } cases[] = {
        // running status, and source pc
        {"--hex --source pc", "90 3c 40 3e 00 c1 05",
         "pc\t3\tnote on\t\npc\t3\tnote on\t\npc\t2\tprogram change\t\n"},
        // sysex ended early by a status byte (its last byte is taken for the end), then a note-on
        {"--hex", "F0 33 50 06 05 39 37 90 3C 40",
         "NM\t7\tA 05 [7E-39] NM info lights - 8 bytes\t50 06 05 39 \nNM\t3\tnote on\t\n"},
        // 0xF8 inside a sysex counts for nothing
        {"--hex", "F0 33 50 06 F8 05 39 37 F7",
         "NM\t8\tA 05 ok      NM info lights - 8 bytes\t50 06 05 39 37 \n"},
        // real-time byte inside a short message, which goes on
        {"--hex", "90 3C FF 40", "NM\t3\tnote on\t\n"},
        // white space of any kind between tokens
        {"--hex", " 90\t3C\r\n40\n", "NM\t3\tnote on\t\n"},
    };
    for (const auto &c : cases) {
        const ToolRun r = Decode(c.Args, c.Input);
        EXPECT_EQ(r.Status, 0) << c.Input << r.Err;
        EXPECT_EQ(r.Out, c.Out) << c.Input;
    }
}

TEST_F(DecodeTool, LongSysexIsDecodedInPieces) {
    const ToolRun r = Decode("", Sysex(10000));
    EXPECT_EQ(r.Status, 0) << r.Err;
    std::istringstream lines(r.Out);
    std::string line;
    std::vector<std::string> sizes;
    while (std::getline(lines, line))
        sizes.push_back(line.substr(3, line.find('\t', 3) - 3));
    EXPECT_EQ(sizes, (std::vector<std::string>{"4096", "4096", "1808"}));
}

TEST_F(DecodeTool, FilesFormOneStream) {
    const fs::path a = Write("a.syx", std::string("\xF0\x33\x50\x06", 4));
    const fs::path b = Write("b.syx", std::string("\x05\x39\x37\xF7", 4));
    const ToolRun r = Decode("a.syx - b.syx", std::string("\xF8", 1));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "NM\t8\tA 05 ok      NM info lights - 8 bytes\t50 06 05 39 37 \n");
}

TEST_F(DecodeTool, RangeErrorSkipsTheMessageAndSetsStatusOne) {
    // message 1: note on; 2: a parameter change cut short (fires nothing); 3: a status
    // message cut after its synth settings (fires them, then fails); 4: lights.
    const std::string synthCut =
        "78 06 05 01 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 "
        "00 03 43";
    const ToolRun r = Decode("--hex --notifications", "90 3C 40 F0 33 4D 06 05 40 02 F7 F0 33 " + synthCut +
                                                          " 00 F7 F0 33 50 06 05 39 37 F7");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "error: message 2: range error\nerror: message 3: range error\n");
    EXPECT_EQ(
        r.Out,
        "NM\t3\tnote on\t\n"
        "@OnSynthSettings\t2\t1\t10\t120\t1\t120\t0\t1\t0\t3\t-2\t1\t0\t1\tLab 1\t0\t0\t1\t1\t0\t2\t1\t3\n"
        "NM\t8\tA 05 ok      NM info lights - 8 bytes\t50 06 05 39 37 \n");
}

TEST_F(DecodeTool, UsageErrorsPrintNothingOnStandardOutput) {
    const struct {
        const char *Args, *Input;
    } cases[] = {
        {"--hex", "90 3C 4"}, {"--hex", "90 3C 400"}, {"--hex", "90 3C 4G"}, {"missing.syx", ""},
        {"--source xx", ""},  {"--source", ""},       {"--bogus", ""},       {"--versions", ""},
    };
    for (const auto &c : cases) {
        const ToolRun r = Decode(c.Args, c.Input);
        EXPECT_EQ(r.Status, 2) << c.Args << " " << c.Input;
        EXPECT_EQ(r.Out, "") << c.Args;
        EXPECT_NE(r.Err, "") << c.Args;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n') <= 2, true) << r.Err;
    }
}

// The rows of the bytes before a bad token come out; the token is named by line and column.
TEST_F(DecodeTool, BadHexTokenEndsTheRunAfterTheRowsBeforeIt) {
    const ToolRun r = Decode("--hex", "90 3C 40\n  C0 zz 05 90 3C 40\n");
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out, "NM\t3\tnote on\t\n");
    EXPECT_EQ(r.Err, "korvane-decode: standard input: line 2, column 6: not a hexadecimal byte: 'zz'\n");
    // A token that never ends (binary input read as hex) is cut off, not collected.
    const ToolRun big = Decode("--hex", "90 3C 40 " + std::string(1 << 20, 'x'));
    EXPECT_EQ(big.Status, 2);
    EXPECT_EQ(big.Out, "NM\t3\tnote on\t\n");
    EXPECT_LT(big.Err.size(), 200u) << big.Err;
}

TEST_F(DecodeTool, HelpExplainsTheContract) {
    const ToolRun r = Decode("--help");
    EXPECT_EQ(r.Status, 0);
    EXPECT_NE(
        r.Out.find(
            "usage: korvane-decode [--source nm|pc] [--hex] [--notifications] [--times] [--filter EXPR]"),
        std::string::npos);
    EXPECT_NE(r.Out.find("kind:K"), std::string::npos);
    EXPECT_NE(r.Out.find("--version"), std::string::npos);
}

TEST_F(DecodeTool, VersionNamesTheProgramAndReadsNoInput) {
    // The input would be an error if it were read.
    const ToolRun r = Decode("--version --hex", "zz");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "korvane-decode " KORVANE_VERSION "\n");
    EXPECT_EQ(r.Err, "");
}

// A file named as a MIDI file must be one; an empty file says so; each is named, the run goes on
// with the next file and ends with status 1.
TEST_F(DecodeTool, NotAMidiFileAndEmptyFilesAreRefused) {
    Write("picture.mid", "\x89PNG\r\n\x1a\n\x90\x3C\x40");
    Write("empty.midi", "");
    Write("empty.syx", "");
    Write("after.syx", "\x90\x3C\x40");
    const ToolRun r = Decode("picture.mid empty.midi empty.syx after.syx");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "NM\t3\tnote on\t\n");
    EXPECT_EQ(r.Err,
              "korvane-decode: picture.mid is not a Standard MIDI File (it does not begin with MThd)\n"
              "korvane-decode: empty.midi: the file is empty\n"
              "korvane-decode: empty.syx: the file is empty\n");
    // Standard input is a stream, not a file: empty is simply nothing to decode.
    const ToolRun none = Decode("");
    EXPECT_EQ(none.Status, 0) << none.Err;
    EXPECT_EQ(none.Out + none.Err, "");
}

// The offending token of bad hex text is untrusted: it reaches the terminal with what is not
// printable escaped, so escape sequences in the input cannot act on the terminal.
TEST_F(DecodeTool, BadHexTokenIsShownWithNonPrintableBytesEscaped) {
    const ToolRun r = Decode("--hex", "90 3C 40 \x1b]0;owned\x07\\ 05");
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out, "NM\t3\tnote on\t\n");
    EXPECT_EQ(r.Err, "korvane-decode: standard input: line 1, column 10: not a hexadecimal byte: "
                     "'\\x1B]0;owned\\x07\\x5C'\n");
}

// So is the synth's name in a notification: a name with control bytes, a backslash and a byte
// above 0x7F is printed escaped the same way.
TEST_F(DecodeTool, SynthNameIsShownWithNonPrintableBytesEscaped) {
    ByteArray unpacked = {0x00, 0x8A, 0xF8, 0x78, 0x43, 0xFE, 0xA0};
    for (const char c : std::string("La\x1B]0;x\x07\\\xE9\x62"))
        unpacked.push_back(static_cast<std::uint8_t>(c));
    for (const std::uint8_t b : {0x00, 0x00, 0x00, 0x11, 0x00, 0x02, 0x00, 0x13, 0x00})
        unpacked.push_back(b);
    ByteArray body = {0x7C, 0x06, 0x41};
    const ByteArray packed = Pack7Bit(unpacked);
    body.insert(body.end(), packed.begin(), packed.end());
    std::string hex = "F0 33";
    for (const std::uint8_t b : WithChecksum(body)) {
        hex += ' ';
        text::AppendHex2(hex, b);
    }
    const ToolRun r = Decode("--hex --notifications", hex + " F7");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.substr(0, r.Out.find('\n') + 1),
              "@OnSynthSettings\t0\t1\t10\t120\t1\t120\t0\t1\t0\t3\t-2\t1\t0\t1\t"
              "La\\x1B]0;x\\x07\\x5C\\xE9b\t0\t0\t1\t1\t0\t2\t1\t3\n");
}

// Output that cannot be written (a full disk) is a failure on every path: rows beyond the buffer,
// the last rows written at the end, help and version, and the rows before an error.
TEST_F(DecodeTool, WriteErrorsFailTheRun) {
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += "\x90\x3C\x40";
    Write("big.syx", big);
    Write("one.syx", "\x90\x3C\x40");
    Write("bad.txt", "90 3C 40\nzz\n");
    Write("cut.mid", "MThd");
    for (const char *args : {"big.syx", "one.syx", "--help", "--version", "bad.txt", "one.syx cut.mid"}) {
        const std::string cmd =
            "cd '" + Dir.string() + "' && '" DECODE_TOOL "' " + args + " >/dev/full 2>stderr";
        const int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << args;
        EXPECT_EQ(WEXITSTATUS(raw), 2) << args;
        EXPECT_NE(ReadFile(Dir / "stderr")
                      .find("korvane-decode: cannot write standard output: No space left on "
                            "device\n"),
                  std::string::npos)
            << args << ": " << ReadFile(Dir / "stderr");
    }
}

// A capture file of both sides: rows with their times and sources, also through a pipe; a damaged
// file names the byte, keeps the rows before it, and the next file is still decoded.
TEST_F(DecodeTool, MidiFilesGiveRowsWithSourceAndTime) {
    const std::string capture = (Dir / "c.mid").string();
    {
        TCaptureWriter w;
        w.Open(capture);
        w.Add(0, 5, TMyMidiEvent::Sysex({0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7}));
        w.AddUs(1, 12'345, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        w.AddUs(1, 20'000, TMyMidiEvent::Gap(TGapKind::MissedCycles, 2, 10'667));
        w.Add(0, 1500, TMyMidiEvent::Short(0xC1, 0x05));
        w.Finish();
    }
    // A loss the recorder marked is a row of its side, without a size.
    const std::string rows = "5.000\tpc\t8\tA 05 ok      NM info lights - 8 bytes\t50 06 05 39 37 \n"
                             "12.345\tNM\t3\tnote on\t\n"
                             "20.000\tNM\t\tgap: missed 2 JACK cycles (10.7 ms)\t\n"
                             "1500.000\tpc\t2\tprogram change\t\n";
    ToolRun r = Decode("--times c.mid");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, rows);
    r = Decode("--times -", ReadFile(capture));
    EXPECT_EQ(r.Out, rows) << "from standard input";

    // A capture of an earlier version counts a tick as a millisecond (its tempo says so).
    const char older[] = "MThd\0\0\0\x06\0\x01\0\x01\x03\xE8"
                         "MTrk\0\0\0\x10\0\xFF\x51\x03\x0F\x42\x40\x8B\x5C\x90\x3C\x40\0\xFF\x2F\0";
    Write("older.mid", std::string(older, sizeof older - 1));
    r = Decode("--times older.mid");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "1500.000\tNM\t3\tnote on\t\n");

    std::string damaged = ReadFile(capture);
    damaged.resize(damaged.size() - 10); // the last track is cut short: found before any event
    Write("damaged.mid", damaged);
    Write("after.syx", "\x90\x3C\x40");
    r = Decode("damaged.mid after.syx");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "NM\t3\tnote on\t\n");
    EXPECT_EQ(r.Err.rfind("korvane-decode: damaged.mid: damaged MIDI file at byte ", 0), 0u) << r.Err;

    // Through a pipe, where the reader cannot seek.
    const std::string cmd =
        "cat '" + capture + "' | '" + DECODE_TOOL + "' --times > '" + (Dir / "out").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(Dir / "out"), rows);
}

// --finish: a capture whose recording program was killed becomes a standard file; one that is
// being recorded is left alone.
TEST_F(DecodeTool, FinishTurnsACrashedCaptureIntoAStandardFileButNotALiveOne) {
    const std::string killed = (Dir / "killed.mid").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TCaptureWriter w;
        w.Open(killed);
        w.Add(0, 5, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        w.Add(1, 7, TMyMidiEvent::Short(0xC1, 0x05));
        w.Flush();
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(IsRecordingForm(killed));
    ToolRun r = Decode("--finish killed.mid");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "killed.mid: finished, 2 events\n");
    EXPECT_FALSE(IsRecordingForm(killed));
    r = Decode("--times killed.mid");
    EXPECT_EQ(r.Out, "5.000\tpc\t3\tnote on\t\n7.000\tNM\t2\tprogram change\t\n");
    r = Decode("--finish killed.mid");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "killed.mid: not in the recording form; nothing to finish\n");

    TCaptureWriter live;
    live.Open((Dir / "live.mid").string());
    live.Add(1, 0, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
    live.Flush();
    r = Decode("--finish live.mid");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "korvane-decode: live.mid: is being recorded now; not finished\n");
    EXPECT_TRUE(IsRecordingForm((Dir / "live.mid").string()));
}

// kill -9 in the middle of a recording whose pc input is taken half a second after nm: --finish
// keeps every event that was flushed, each input in its order and at its time, and another SMF
// reader (mido) reads the finished file alike.
TEST_F(DecodeTool, ARecordingKilledMidwayIsFinishedWithEveryFlushedEventAtItsTime) {
    const std::string killed = (Dir / "killed.mid").string();
    // Event i of an input: a note whose data bytes count i, every 10 ms (nm at 3 us into it, pc at 5).
    const auto event = [](int i) {
        return TMyMidiEvent::Short(0x90, static_cast<std::uint8_t>(i & 0x7F),
                                   static_cast<std::uint8_t>(i >> 7));
    };
    const auto timeUs = [](int source, int i) { return std::uint64_t(i) * 10'000 + (source ? 3 : 5); };
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        TCaptureWriter w;
        w.Open(killed);
        for (int step = 0;; ++step) { // 100 ms of each input a step; pc's taken 500 ms late
            for (int i = 10 * step; i < 10 * step + 10; ++i) {
                w.AddUs(1, timeUs(1, i), event(i));
                if (i >= 50)
                    w.AddUs(0, timeUs(0, i - 50), event(i - 50));
            }
            w.Flush();
            if (::write(report[1], &step, sizeof step) != sizeof step)
                _exit(1);
            ::usleep(1000);
        }
    }
    ::close(report[1]);
    int step = -1;
    while (step < 20 && ::read(report[0], &step, sizeof step) == sizeof step) {
    }
    ::kill(child, SIGKILL);
    ::close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(step, 20);
    ASSERT_TRUE(IsRecordingForm(killed));

    ToolRun r = Decode("--finish killed.mid");
    ASSERT_EQ(r.Status, 0) << r.Err;
    ASSERT_EQ(r.Out.rfind("killed.mid: finished, ", 0), 0u) << r.Out;
    const std::uint64_t finished = std::stoull(r.Out.substr(22));

    // mido lists every channel message with its track's name and its time in ticks (a tick is a
    // microsecond at the tempo and division the file gives).
    Write("read.py", "import sys, mido\n"
                     "f = mido.MidiFile(sys.argv[1])\n"
                     "print(f.type, f.ticks_per_beat, len(f.tracks))\n"
                     "for track in f.tracks:\n"
                     "    name, tick = None, 0\n"
                     "    for m in track:\n"
                     "        tick += m.time\n"
                     "        if m.type == 'track_name': name = m.name\n"
                     "        elif m.type == 'set_tempo': print('tempo', m.tempo)\n"
                     "        elif not m.is_meta: print(name, tick, m.bytes()[1] | m.bytes()[2] << 7)\n");
    r = RunTool(Dir, "/usr/bin/python3", "read.py killed.mid");
    ASSERT_EQ(r.Status, 0) << "mido (python3-mido) reads the finished capture: " << r.Err;
    std::istringstream lines(r.Out);
    std::string head, tempo;
    std::getline(lines, head);
    std::getline(lines, tempo);
    EXPECT_EQ(head, "1 1000 2");
    EXPECT_EQ(tempo, "tempo 1000");
    int count[2] = {};
    std::string name;
    std::uint64_t tick = 0;
    int i = 0;
    while (lines >> name >> tick >> i) {
        const int source = name == "nm" ? 1 : 0;
        ASSERT_TRUE(name == "nm" || name == "pc") << name;
        ASSERT_EQ(i, count[source]) << name << ": every event in its order, none missing";
        ASSERT_EQ(tick, timeUs(source, i)) << name << " event " << i;
        ++count[source];
    }
    // At least what was flushed before the last step reported; at most what was added.
    EXPECT_GE(count[1], 10 * (step + 1));
    EXPECT_GE(count[0], 10 * (step + 1) - 50);
    EXPECT_LE(count[0], count[1] - 50 + 10);
    EXPECT_EQ(std::uint64_t(count[0] + count[1]), finished);
}

// --finish of what is not a capture file is an error that names it once, as decoding it is.
TEST_F(DecodeTool, FinishRefusesAFolderAndNamesAMissingFileOnce) {
    fs::create_directory(Dir / "folder.mid");
    const struct {
        const char *Args, *Err;
    } cases[] = {
        {"--finish folder.mid", "korvane-decode: folder.mid: is a folder, not a file\n"},
        {"--finish missing.mid", "korvane-decode: missing.mid: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        const ToolRun r = Decode(c.Args);
        EXPECT_EQ(r.Status, 2) << c.Args;
        EXPECT_EQ(r.Out, "") << c.Args;
        EXPECT_EQ(r.Err, c.Err) << c.Args;
    }
}

// Runs the tool, with TMPDIR set, on a pipe into which the test writes head and then the number
// of zero bytes given; the pipe is then closed, or kept open until the tool ends or the seconds
// pass. Returns the exit status; -1 when the tool still ran.
int DecodeStream(const fs::path &dir, const std::string &head, std::uint64_t zeros, bool keepOpen,
                 const fs::path &tmpdir, int seconds) {
    int in[2];
    if (pipe(in) != 0)
        return -2;
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        close(in[1]);
        dup2(::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        setenv("TMPDIR", tmpdir.c_str(), 1);
        execl(DECODE_TOOL, DECODE_TOOL, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(in[0]);
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN); // the tool may stop reading at any point
    bool writing = ::write(in[1], head.data(), head.size()) == static_cast<ssize_t>(head.size());
    const std::string block(1 << 20, '\0');
    for (std::uint64_t left = zeros; writing && left > 0;) {
        const ssize_t w = ::write(in[1], block.data(), std::min<std::uint64_t>(left, block.size()));
        writing = w > 0;
        left -= writing ? static_cast<std::uint64_t>(w) : 0;
    }
    if (!keepOpen)
        close(in[1]);
    int status = 0, result = -1;
    for (int i = 0; i < seconds * 50; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        usleep(20'000);
    }
    if (result < 0 && waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    if (keepOpen)
        close(in[1]);
    std::signal(SIGPIPE, oldPipe);
    return result;
}

// A MIDI file on standard input is copied aside to be read: a damaged header fails at once, while
// the stream is still open, and the copy stops at 1 GiB with nothing left behind.
TEST_F(DecodeTool, MidiFileOnStandardInputIsCheckedFirstAndBounded) {
    const fs::path tmp = Dir / "tmp";
    fs::create_directory(tmp);
    using namespace std::string_literals;
    EXPECT_EQ(DecodeStream(Dir, "MThd\0\0\0\2\0\1\0\1\0\x60"s, 0, true, tmp, 10), 1);
    EXPECT_EQ(ReadFile(Dir / "stderr"),
              "korvane-decode: standard input: damaged MIDI file at byte 4: header length 2 is below 6\n");

    // A sound header and a track that runs on for more than a GiB.
    EXPECT_EQ(
        DecodeStream(Dir, "MThd\0\0\0\6\0\0\0\1\0\x60MTrk\xFF\xFF\xFF\xFF"s, 1100u << 20, false, tmp, 120),
        2);
    EXPECT_EQ(ReadFile(Dir / "stderr"), "korvane-decode: standard input: a MIDI file in a stream may hold at "
                                        "most 1 GiB (give a larger one as a file)\n");
    EXPECT_TRUE(fs::is_empty(tmp));

    const ToolRun help = Decode("--help");
    EXPECT_NE(help.Out.find("at most 1 GiB"), std::string::npos);
}

// Rows come out while the input is still open: a live source can be followed.
TEST_F(DecodeTool, RowsComeOutAsMessagesCompleteOnAPipe) {
    const pid_t child = StartOnPipes({"--hex"});
    ASSERT_GE(child, 0);
    const auto readRow = [&] {
        std::string got;
        pollfd p{Out, POLLIN, 0};
        char c;
        while (got.find('\n') == std::string::npos && poll(&p, 1, 5000) == 1 && read(Out, &c, 1) == 1)
            got += c;
        return got;
    };
    ASSERT_EQ(write(In, "90 3C 40 C1", 11), 11);
    EXPECT_EQ(readRow(), "NM\t3\tnote on\t\n");
    ASSERT_EQ(write(In, " 05\n", 4), 4); // the token split between writes
    EXPECT_EQ(readRow(), "NM\t2\tprogram change\t\n");
    close(In);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(Out);
}

// Ctrl+C on a live source with --stats prints what was counted until then.
TEST_F(DecodeTool, StatsOfALiveSourceComeOutWhenItIsInterrupted) {
    const pid_t child = StartOnPipes({"--hex", "--stats"});
    ASSERT_GE(child, 0);
    ASSERT_EQ(write(In, "90 3C 40 90 3C 41\n", 18), 18);
    // Once the pipe is empty the tool has the bytes; the source stays open, as a live one does.
    int left = 1;
    for (int i = 0; i < 500 && left > 0; ++i) {
        ASSERT_EQ(ioctl(In, FIONREAD, &left), 0);
        if (left > 0)
            usleep(10000);
    }
    ASSERT_EQ(left, 0);
    kill(child, SIGINT);
    std::string got;
    char c;
    while (read(Out, &c, 1) == 1)
        got += c;
    int status = 0;
    waitpid(child, &status, 0);
    close(In);
    close(Out);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got.rfind("NM\tnote-on\t2\t", 0), 0u) << got;
}

// The README's examples of --filter on the sample capture, by the times of the rows they print.
TEST_F(DecodeTool, FilterPrintsTheRowsItShows) {
    const struct {
        const char *Filter, *Times;
    } cases[] = {
        {"'nm kind:14'", "50 75 225"},
        {"pc", "0 125 150 325"},
        {"'slot:A,B -kind:14'", "125 150 275 325 350 400"},
        {"'\"patch settings\"'", "300"},
        {"'bytes:F0??5C -nm'", "125 325"},
        {"kind:note-on,note-off", "175 200 500"},
        {"'CHANGE -nm'", "150 325"},
        {"kind:17/P41", "125 375"},
        {"17/P41/14", "375"},
    };
    for (const auto &c : cases) {
        const ToolRun r =
            Decode(std::string("--times --filter ") + c.Filter + " " + SAMPLES_DIR + "/capture.mid");
        EXPECT_EQ(r.Status, 0) << c.Filter << ": " << r.Err;
        std::string times;
        std::istringstream lines(r.Out);
        for (std::string line; std::getline(lines, line);) {
            if (!times.empty())
                times += ' ';
            times += line.substr(0, line.find('.'));
        }
        EXPECT_EQ(times, c.Times) << c.Filter;
    }
}

// The History window's table of filter expressions: each shows the rows the window's filter shows, of
// those the tool prints from a capture of them (it reports a range error instead of a row, and a
// system message and a lone later sysex piece make none), or is refused with the window's error.
TEST_F(DecodeTool, FilterShowsWhatTheHistoryWindowShows) {
    {
        TCaptureWriter w;
        w.Open((Dir / "rows.mid").string());
        for (std::size_t i = 0; i < kFilterRows.size(); ++i)
            w.AddUs(kFilterRows[i].Source, (i + 1) * 1000, FilterRowEvents()[i]);
        w.Finish();
    }
    // The rows printed, known by their times: row i at i + 1 ms.
    const auto printed = [](const std::string &out) {
        std::vector<int> rows;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            rows.push_back(std::stoi(line) - 1);
        return rows;
    };
    const std::vector<int> all = printed(Decode("--times rows.mid").Out);
    for (const int row : {0, 1, 2, 3, 4, 5, 9})
        EXPECT_NE(std::find(all.begin(), all.end(), row), all.end()) << "row " << row << " is printed";
    for (const TFilterCase &c : kFilterCases) {
        const ToolRun r = Decode("--times --filter " + ShellWord(c.Text) + " rows.mid");
        if (c.ErrorColumn != 0) {
            EXPECT_EQ(r.Status, 2) << c.Text;
            EXPECT_EQ(r.Out, "") << c.Text;
            const std::string error = "column " + std::to_string(c.ErrorColumn) + ": " + c.Error;
            EXPECT_NE(r.Err.find(error), std::string::npos) << c.Text << ": " << r.Err;
            continue;
        }
        EXPECT_NE(r.Status, 2) << c.Text << ": " << r.Err;
        std::vector<int> expected;
        for (const int row : c.Rows)
            if (std::find(all.begin(), all.end(), row) != all.end())
                expected.push_back(row);
        EXPECT_EQ(printed(r.Out), expected) << c.Text;
    }
}

// A notification belongs to its row: hidden with it. Gap rows pass every filter.
TEST_F(DecodeTool, FilterHidesTheNotificationsOfHiddenRowsAndShowsGaps) {
    ToolRun r = Decode(std::string("--notifications --filter kind:13 ") + SAMPLES_DIR + "/capture.mid");
    EXPECT_EQ(
        r.Out,
        "@OnParamChange\t1\t2\t1\t0\t64\n"
        "pc\t11\tB 05 -       Param change (sect=morph,mod=#1,parm=#0) to #64\t4D 06 05 40 02 01 00 40 \n");
    r = Decode(std::string("--notifications --filter nm ") + SAMPLES_DIR + "/capture.mid");
    EXPECT_EQ(r.Out.find("@OnParamChange"), std::string::npos);
    EXPECT_NE(r.Out.find("@OnVoiceCounts"), std::string::npos);

    const std::string capture = (Dir / "gap.mid").string();
    {
        TCaptureWriter w;
        w.Open(capture);
        w.AddUs(1, 1'000, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        w.AddUs(1, 2'000, TMyMidiEvent::Gap(TGapKind::Dropped, 12, 0));
        w.AddUs(1, 3'000, TMyMidiEvent::Short(0x80, 0x3C, 0x00));
        w.Finish();
    }
    r = Decode("--filter 'pc kind:13' gap.mid");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "NM\t\tgap: dropped 12 events\t\n");
}

// A bad expression ends the run before anything is read, naming the column of the fault.
TEST_F(DecodeTool, BadFilterEndsTheRunNamingItsColumn) {
    const struct {
        const char *Filter, *Err;
    } cases[] = {
        {"'nm slot:E'",
         "korvane-decode: --filter 'nm slot:E': column 9: unknown slot 'E': slot takes A, B, C or D\n"},
        {"'bytes:F0Z1'",
         "korvane-decode: --filter 'bytes:F0Z1': column 9: bytes:F0Z1: 'Z' is not a hex digit or ?\n"},
        {"'a - b'",
         "korvane-decode: --filter 'a - b': column 3: a bare '-': write the term it leaves out right after "
         "it\n"},
        {"'\"open'", "korvane-decode: --filter '\"open': column 1: the quote is not closed\n"},
        {"\"$(printf '\\033[2J kind:')\"",
         "korvane-decode: --filter '\\x1B[2J kind:': column 11: kind: needs a value\n"},
    };
    for (const auto &c : cases) {
        const ToolRun r = Decode(std::string("--hex --filter ") + c.Filter, "90 3C 40 zz");
        EXPECT_EQ(r.Status, 2) << c.Filter;
        EXPECT_EQ(r.Out, "") << c.Filter;
        EXPECT_EQ(r.Err, c.Err);
    }
}

// The README's example: one line per source and kind, most frequent first, ties by source (nm
// first), then kind; the first and last time, and the meaning of the first row of the kind.
TEST_F(DecodeTool, StatsOfTheSampleCapture) {
    ToolRun r = Decode(std::string("--stats ") + SAMPLES_DIR + "/capture.mid");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out, kSampleCaptureStats);

    // With --filter, the rows it shows.
    r = Decode(std::string("--stats --filter 'slot:A -nm' ") + SAMPLES_DIR + "/capture.mid");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "pc\t17/26\t1\t325.000\t325.000\tA 05 ok      knob assign change pedal\n"
                     "pc\t17/P41/0A\t1\t125.000\t125.000\tA -  ok      pm request patch (#1,#2,#3)\n");
}

// Only the rows the tool would print are counted: not a range error (still reported, status 1), not
// a system message; a gap row and a later piece of a long sysex are, on lines of their own, and the
// gap passes any filter.
TEST_F(DecodeTool, StatsCountThePrintedRowsOnly) {
    ToolRun r =
        Decode("--hex --stats", "90 3C 40 F2 01 02 F0 33 4D 06 05 40 02 F7 90 3C 41 F0 33 50 06 05 39 37 F7");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "error: message 3: range error\n");
    std::string counted;
    std::istringstream lines(r.Out);
    for (std::string line; std::getline(lines, line);)
        counted += line.substr(0, line.find('\t', line.find('\t', 3) + 1)) + ";";
    EXPECT_EQ(counted, "NM\tnote-on\t2;NM\t14/39\t1;");

    const std::string capture = (Dir / "gap.mid").string();
    {
        TCaptureWriter w;
        w.Open(capture);
        w.AddUs(0, 1'000, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        w.AddUs(1, 2'500, TMyMidiEvent::Gap(TGapKind::Dropped, 12, 0));
        ByteArray longSysex(5000, 0x11);
        longSysex.front() = 0xF0;
        longSysex.back() = 0xF7;
        w.AddUs(0, 3'000, TMyMidiEvent::Sysex(longSysex));
        w.AddUs(0, 4'000, TMyMidiEvent::Short(0x90, 0x3C, 0x00));
        w.Finish();
    }
    // The times count from the first message (at 1 ms), whatever the filter, as the History window's
    // Statistics page counts them.
    r = Decode("--stats --filter 'pc note' gap.mid");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "pc\tnote-on\t2\t0.000\t3.000\tnote on\n"
                     "NM\t(gap)\t1\t1.500\t1.500\tgap: dropped 12 events\n");
    r = Decode("--stats --filter nm gap.mid");
    EXPECT_EQ(r.Out, "NM\t(gap)\t1\t1.500\t1.500\tgap: dropped 12 events\n");
    r = Decode("--stats --filter pc gap.mid");
    EXPECT_NE(r.Out.find("pc\t(sysex piece)\t1\t2.000\t2.000\t"), std::string::npos) << r.Out;
}

// Raw bytes and hex text of a file hold no times, also on standard input: '-'. Those of a pipe
// keep the time they came at.
TEST_F(DecodeTool, RawBytesOfAFileHaveNoTimes) {
    Write("c.syx", "\x90\x3C\x40\x80\x3C\x01");
    Write("c.txt", "90 3C 41\n");
    ToolRun r = Decode("--stats c.syx c.txt");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "NM\tnote-on\t2\t-\t-\tnote on\nNM\tnote-off\t1\t-\t-\tnote off\n");
    r = Decode("--times c.txt");
    EXPECT_EQ(r.Out, "-\tNM\t3\tnote on\t\n");
    r = Decode("--hex --stats", "90 3C 40");
    EXPECT_EQ(r.Out, "NM\tnote-on\t1\t-\t-\tnote on\n");

    const std::string cmd = "cat '" + (Dir / "c.syx").string() + "' | '" + DECODE_TOOL + "' --stats > '" +
                            (Dir / "out").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const std::string out = ReadFile(Dir / "out");
    EXPECT_TRUE(
        std::regex_match(out, std::regex("NM\tnote-off\t1\t[0-9]+\\.[0-9]{3}\t[0-9]+\\.[0-9]{3}\tnote off\n"
                                         "NM\tnote-on\t1\t[0-9.]+\t[0-9.]+\tnote on\n")))
        << out;
}

// The counts so far come out before the error of a bad token, as rows would; --stats prints no rows,
// so it takes no --notifications, and --finish no other option.
TEST_F(DecodeTool, StatsAndErrors) {
    ToolRun r = Decode("--hex --stats", "90 3C 40 90 3C 41 zz");
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out.rfind("NM\tnote-on\t2\t", 0), 0u) << r.Out;
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
    EXPECT_EQ(r.Err, "korvane-decode: standard input: line 1, column 19: not a hexadecimal byte: 'zz'\n");
    for (const char *args : {"--stats --notifications", "--finish --stats x.mid"}) {
        r = Decode(args);
        EXPECT_EQ(r.Status, 2) << args;
        EXPECT_EQ(r.Out, "") << args;
        EXPECT_NE(r.Err.find("usage:"), std::string::npos) << args;
    }
}

} // namespace
