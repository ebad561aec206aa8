// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-play's command line and the files it refuses, before any MIDI system is touched.

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A macro rather than a constant so the preprocessor can join it to the literals around it in the
// table. It is seven runs of ten letters, the 70 the last case expects in its message.
#define LONG_NAME "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij"

TEST(PlayTool, OptionsAndRefusedFiles) {
    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("korvane-play-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The explicit length is needed because the bytes contain NULs; without it the string would
    // stop after MThd. The header takes 14 bytes and announces 2 tracks, and the one track takes 8
    // + 4, so the data ends at byte 26, the offset the expected message gives. Each temporary
    // stream closes at its semicolon, so the files are complete before the tool runs.
    std::ofstream(dir / "damaged.mid", std::ios::binary) << std::string("MThd\0\0\0\6\0\1\0\2\3\xE8"
                                                                        "MTrk\0\0\0\4\0\x90\x3C\x40",
                                                                        26); // the second track is missing
    std::ofstream(dir / "picture.mid", std::ios::binary) << "\x89PNG\r\n\x1a\n"; // not a MIDI file
    std::ofstream(dir / "empty.mid", std::ios::binary);
    std::ofstream(dir / "empty.txt", std::ios::binary);
    // Out and Err are fragments to find, not whole outputs. x.mid and x.syx are never created, so
    // those cases also require the option error to be reported ahead of a missing file.
    const struct {
        const char *Args;
        int Status;
        const char *Out, *Err;
    } cases[] = {
        {"--help", 0, "usage: korvane-play [--port-prefix NAME] [--rate N] [--loop] [--wait]", ""},
        {"--version", 0, "korvane-play ", ""},
        {"--bogus x.mid", 2, "", "unknown option '--bogus'\nusage: korvane-play"},
        {"", 2, "", "usage: korvane-play"},
        {"--rate 0 x.syx", 2, "", "--rate takes messages per second"},
        {"--rate", 2, "", "--rate needs a value"},
        {"--source xx x.syx", 2, "", "--source takes nm or pc"},
        {"missing.mid", 2, "", "missing.mid: No such file or directory"},
        {"damaged.mid", 1, "",
         "damaged.mid: damaged MIDI file at byte 26: the file ends after 1 of 2 tracks"},
        {"picture.mid", 1, "",
         "korvane-play: picture.mid is not a Standard MIDI File (it does not begin with MThd)\n"},
        {"empty.mid", 1, "", "korvane-play: empty.mid: the file is empty\n"},
        {"empty.txt", 1, "", "korvane-play: empty.txt: the file is empty\n"},
        // A prefix JACK cannot take is named as such, not as a server that is not running.
        {"--port-prefix " LONG_NAME " x.syx", 2, "", "bytes (a JACK client name), not 70\n"},
    };
    for (const auto &c : cases) {
        const ToolRun r = RunTool(dir, PLAY_TOOL, c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Args << "\n" << r.Err;
        EXPECT_NE(r.Out.find(c.Out), std::string::npos) << c.Args << "\n" << r.Out;
        // An empty fragment is found in any text, so an empty Err is checked as exact silence
        // instead.
        if (*c.Err)
            EXPECT_NE(r.Err.find(c.Err), std::string::npos) << c.Args << "\n" << r.Err;
        else
            EXPECT_EQ(r.Err, "") << c.Args;
        // For the same reason the search in Out proves nothing when Out is empty; failing runs
        // must leave standard output empty.
        if (c.Status != 0) {
            EXPECT_EQ(r.Out, "") << c.Args;
        }
    }
    fs::remove_all(dir);
}

// Output that cannot be written is a failure, not a success.
TEST(PlayTool, WriteErrorsFailTheRun) {
    for (const char *args : {"--help", "--version"}) {
        // Every write to /dev/full fails with ENOSPC. Output this short may sit in a buffer until
        // it is flushed, so the tool has to notice a failure that late too.
        const std::string cmd = std::string("'") + PLAY_TOOL + "' " + args + " >/dev/full 2>/dev/null";
        const int raw = std::system(cmd.c_str());
        // WEXITSTATUS has meaning only after a normal exit, hence the assertion that stops the
        // test here.
        ASSERT_TRUE(WIFEXITED(raw)) << args;
        EXPECT_EQ(WEXITSTATUS(raw), 2) << args;
    }
}

} // namespace
