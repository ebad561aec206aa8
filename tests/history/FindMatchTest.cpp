// SPDX-License-Identifier: GPL-3.0-or-later
#include "FindMatch.h"

#include <gtest/gtest.h>

#include <string>

// Feeds typed times to ParseFindTime and checks the microseconds it hands back through its second
// argument. A unit or a colon is needed: 40 alone is refused, while 1:02.5 is 60 s plus 2.5 s, so
// 62,500,000. The largest time taken is 277,777,777 h, 46 min and 40 s, exactly 10^12 s; one
// second more is refused.
TEST(HistoryFindTime, ReadsSecondsMillisecondsAndClockTimes) {
    const struct {
        std::string Text;
        bool Ok;
        std::int64_t Us;
    } cases[] = {{"12.5s", true, 12'500'000},
                 {"12.5 S", true, 12'500'000},
                 {"1500ms", true, 1'500'000},
                 {"1500 mS", true, 1'500'000},
                 {".25s", true, 250'000},
                 {"3.s", true, 3'000'000},
                 {"1:02.5", true, 62'500'000},
                 {"1:00:00", true, 3'600'000'000},
                 {" \t2s\n", true, 2'000'000},
                 {std::string("\xC2\xA0") + "2s\xE3\x80\x80", true, 2'000'000}, // no-break, ideographic blank
                 {"277777777:46:40", true, 1'000'000'000'000'000'000},          // 10^12 s, the most taken
                 {"277777777:46:41", false, 0},
                 {std::string(400, '9') + "s", false, 0},
                 {"12.5", false, 0},
                 {"40", false, 0},
                 {"note on", false, 0},
                 {"-1s", false, 0},
                 {"1e3s", false, 0},
                 {"1 m s", false, 0},
                 {"1:2:3:4", false, 0},
                 {"1:.5", false, 0},
                 {std::string("\x80") + "2s", false, 0}}; // not UTF-8
    for (const auto &c : cases) {
        std::int64_t us = 0;
        EXPECT_EQ(ParseFindTime(c.Text, us), c.Ok) << c.Text;
        // The value is compared only after a success, so this test does not settle what a refused
        // text leaves in us.
        if (c.Ok) {
            EXPECT_EQ(us, c.Us) << c.Text;
        }
    }
}
