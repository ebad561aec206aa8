// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-decode: prints, for a MIDI byte stream, the rows the monitor would show.

#include "DescribeMessage.h"
#include "Interpreter.h"
#include "MidiStream.h"
#include "Notifications.h"
#include "Text.h"

#include "HexText.h"
#include "Smf.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kUsage =
    "usage: korvane-decode [--source nm|pc] [--hex] [--notifications] [--times] [FILE ...]\n";

constexpr const char *kHelp =
    "\n"
    "Decodes MIDI into the rows the monitor shows: one line per row,\n"
    "  source TAB size TAB meaning TAB hex\n"
    "where hex is the message body of a system-exclusive message (empty for channel messages).\n"
    "\n"
    "  FILE ...           raw MIDI bytes, read in order as one stream, or Standard MIDI Files (.mid,\n"
    "                     such as the monitor's captures); none or '-' reads standard input\n"
    "  --hex              raw input is text: hexadecimal byte pairs separated by white space\n"
    "  --source nm|pc     the side raw bytes come from: nm (the synthesizer, source \"NM\", default)\n"
    "                     or pc (the PC editor, source \"pc\"); in a MIDI file, the side of a\n"
    "                     track that is not named \"nm\" or \"pc\"\n"
    "  --notifications    print each decoded-settings notification before its row:\n"
    "                     @ and the slot's name, then each argument after a TAB\n"
    "  --times            begin each row with its time in milliseconds to the microsecond\n"
    "                     (\"1500.042\") and a TAB: the recorded time for a MIDI file (captures of\n"
    "                     earlier versions hold whole milliseconds), the time since the start of\n"
    "                     the run at which raw bytes were read (their arrival, for a live source)\n"
    "  --help             this text\n"
    "  --version          the program's name and version\n"
    "\n"
    "Raw bytes are split as a MIDI receiver would: running status; 0xF8 and 0xFE dropped;\n"
    "other real-time bytes delivered at once; a sysex ends at 0xF7 or at the next status byte\n"
    "and is delivered in pieces of at most 4096 bytes. A MIDI file (recognised by its header\n"
    "MThd) gives the events of all its tracks in time order, each track one source.\n"
    "Events that make no row print nothing.\n"
    "\n"
    "Rows are printed as their messages complete, at once when the output is a pipe or a\n"
    "terminal, so a live source can be followed:  amidi -p hw:1 -d | korvane-decode --hex\n"
    "\n"
    "A message that cannot be interpreted (cut short) prints 'error: message N: range error'\n"
    "on standard error, N counting delivered events from 1, and decoding goes on. A damaged\n"
    "MIDI file is named with the byte offset of the damage; the next file is decoded.\n"
    "Exit status: 0 all decoded; 1 some message failed or a MIDI file is damaged; 2 usage error,\n"
    "unreadable file, or bad hex (after the rows of the bytes before it).\n";

[[noreturn]] void Fail(const std::string &message) {
    std::fprintf(stderr, "korvane-decode: %s\n", message.c_str());
    std::exit(2);
}

// A named input, opened before anything is printed.
struct TInput {
    std::string Name;
    int Fd = -1;
};

// Reads what is there, up to n bytes, waiting only when nothing is: a live source is decoded as it comes.
ssize_t ReadSome(int fd, std::uint8_t *buf, std::size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, buf, n);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

// Reads the start of an input: enough to tell a Standard MIDI File ("MThd") from raw bytes, and no
// more than a live source has ready. Returns the bytes read, 0 at the end, -1 on error.
ssize_t ReadStart(int fd, std::vector<std::uint8_t> &buf) {
    std::size_t have = 0;
    for (;;) {
        const ssize_t r = ReadSome(fd, buf.data() + have, buf.size() - have);
        if (r < 0)
            return -1;
        have += static_cast<std::size_t>(r);
        if (r == 0 || have >= 4 || std::memcmp(buf.data(), "MThd", have) != 0)
            return static_cast<ssize_t>(have);
    }
}

// The SMF reader wants a file it can read anywhere: a regular file is read in place, anything
// else (a pipe) is first copied into an unnamed temporary file.
int SeekableCopy(const TInput &in, const std::uint8_t *start, std::size_t n) {
    struct stat st {};
    if (::fstat(in.Fd, &st) == 0 && S_ISREG(st.st_mode))
        return in.Fd;
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-decode-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        Fail("cannot create a temporary file for " + in.Name + ": " + std::strerror(errno));
    ::unlink(path.c_str());
    std::vector<std::uint8_t> buf(start, start + n);
    ssize_t r = static_cast<ssize_t>(n);
    do {
        for (std::size_t done = 0; done < static_cast<std::size_t>(r);) {
            const ssize_t w = ::write(fd, buf.data() + done, static_cast<std::size_t>(r) - done);
            if (w < 0 && errno != EINTR)
                Fail("cannot write a temporary file for " + in.Name + ": " + std::strerror(errno));
            done += w > 0 ? static_cast<std::size_t>(w) : 0;
        }
        buf.resize(1 << 16);
        r = ReadSome(in.Fd, buf.data(), buf.size());
        if (r < 0)
            Fail(in.Name + ": " + std::strerror(errno));
    } while (r > 0);
    return fd;
}

// Decodes a Standard MIDI File; false (after saying why) when it is damaged.
template <class Describe>
bool DecodeSmf(const TInput &in, const std::uint8_t *start, std::size_t n, std::uint8_t defaultSource,
               const Describe &describe) {
    const int fd = SeekableCopy(in, start, n);
    const std::string name = in.Name == "-" ? "standard input" : in.Name;
    try {
        ReadSmfFile("/proc/self/fd/" + std::to_string(fd), defaultSource, [&](TCaptureEvent &&e) {
            describe(static_cast<std::uint8_t>(e.SourceIndex), e.TimeUs, e.Event);
        });
    } catch (const ESmfError &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "korvane-decode: %s: %s\n", name.c_str(), e.what());
        if (fd != in.Fd)
            ::close(fd);
        return false;
    } catch (const std::runtime_error &e) {
        std::fflush(stdout);
        Fail(name + ": " + e.what());
    }
    if (fd != in.Fd)
        ::close(fd);
    return true;
}

// A bad hex token: the rows of the bytes before it, then the reason, and the run ends.
[[noreturn]] void BadHex(const std::string &name, const THexText &text, TMidiStreamSplitter &splitter,
                         const std::vector<std::uint8_t> &before, std::uint32_t timeMs) {
    splitter.Feed(before.data(), before.size(), timeMs);
    std::fflush(stdout);
    Fail((name == "-" ? std::string("standard input") : name) + ": " + text.Error());
}

// Arguments of a notification: numbers in decimal, the synth name as its bytes.
void AppendArg(std::string &s, std::uint8_t v) {
    text::AppendDec(s, v);
}
void AppendArg(std::string &s, std::uint16_t v) {
    text::AppendDec(s, v);
}
void AppendArg(std::string &s, std::int16_t v) {
    text::AppendDec(s, v);
}
void AppendArg(std::string &s, const std::string &v) {
    s += v;
}

template <class... A> void Note(std::string &out, const char *name, const A &...args) {
    out += '@';
    out += name;
    ((out += '\t', AppendArg(out, args)), ...);
    out += '\n';
}

} // namespace

int main(int argc, char **argv) {
    std::uint8_t sourceIndex = 1;
    bool hex = false, notifications = false, times = false;
    std::vector<std::string> files;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (onlyFiles || a == "-" || a.empty() || a[0] != '-') {
            files.push_back(a);
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "--hex") {
            hex = true;
        } else if (a == "--notifications") {
            notifications = true;
        } else if (a == "--times") {
            times = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("korvane-decode %s\n", KORVANE_VERSION);
            return 0;
        } else if (a == "--source" || a.rfind("--source=", 0) == 0) {
            std::string v;
            if (a == "--source") {
                if (i + 1 >= argc) {
                    std::fputs(kUsage, stderr);
                    return 2;
                }
                v = argv[++i];
            } else {
                v = a.substr(9);
            }
            if (v == "nm")
                sourceIndex = 1;
            else if (v == "pc")
                sourceIndex = 0;
            else {
                std::fprintf(stderr, "korvane-decode: --source takes nm or pc, not '%s'\n", v.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "korvane-decode: unknown option '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (files.empty())
        files.push_back("-");

    // Every file is opened before the first row: a missing one prints nothing.
    std::vector<TInput> inputs;
    for (const std::string &name : files) {
        const int fd = name == "-" ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            Fail(name + ": " + std::strerror(errno));
        inputs.push_back({name, fd});
    }

    std::string notes;
    if (notifications) {
        OnSynthSettings = [&](auto... a) { Note(notes, "OnSynthSettings", a...); };
        OnPatchSettings = [&](auto... a) { Note(notes, "OnPatchSettings", a...); };
        OnVoiceCounts = [&](auto... a) { Note(notes, "OnVoiceCounts", a...); };
        OnParamChange = [&](auto... a) { Note(notes, "OnParamChange", a...); };
    }

    // Someone reads along on a pipe or a terminal: each row goes out as soon as it is made.
    struct stat out {};
    const bool live =
        ::fstat(1, &out) == 0 && (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode) || ::isatty(1));
    static char outBuf[1 << 16];
    std::setvbuf(stdout, outBuf, _IOFBF, sizeof outBuf);
    const auto started = std::chrono::steady_clock::now();
    std::string line;
    TMessageTexts texts;
    unsigned long long count = 0;
    bool failed = false;
    const auto describe = [&](std::uint8_t source, std::uint64_t timeUs, const TMyMidiEvent &event) {
        ++count;
        notes.clear();
        line.clear();
        try {
            DescribeMessage(source, event, texts);
            if (!texts.Meaning.empty()) {
                if (times) {
                    text::AppendDec(line, static_cast<long long>(timeUs / 1000));
                    line += '.';
                    text::AppendDec(line, static_cast<long long>(timeUs % 1000), 3);
                    line += '\t';
                }
                line += texts.Source;
                line += '\t';
                line += texts.Size;
                line += '\t';
                line += texts.Meaning;
                line += '\t';
                line += texts.Hex;
                line += '\n';
            }
        } catch (const ERangeError &) {
            failed = true;
            std::fwrite(notes.data(), 1, notes.size(), stdout);
            std::fflush(stdout);
            std::fprintf(stderr, "error: message %llu: range error\n", count);
            return;
        }
        std::fwrite(notes.data(), 1, notes.size(), stdout);
        std::fwrite(line.data(), 1, line.size(), stdout);
        if (live && !line.empty())
            std::fflush(stdout);
    };
    // Raw bytes carry no time of their own: they get the time since the start of the run at which
    // they were read, which for a live source is when they arrived.
    std::uint32_t readMs = 0;
    std::uint64_t readUs = 0;
    TMidiStreamSplitter splitter([&](TMyMidiEvent &&event) { describe(sourceIndex, readUs, event); });

    std::vector<std::uint8_t> buf(1 << 16), bytes;
    for (TInput &in : inputs) {
        THexText text;
        bool first = true;
        for (;;) {
            const ssize_t n = first ? ReadStart(in.Fd, buf) : ReadSome(in.Fd, buf.data(), buf.size());
            if (n < 0)
                Fail(in.Name == "-" ? "cannot read standard input" : in.Name + ": " + std::strerror(errno));
            if (first && IsSmf(buf.data(), static_cast<std::size_t>(n))) {
                failed |= !DecodeSmf(in, buf.data(), static_cast<std::size_t>(n), sourceIndex, describe);
                break;
            }
            first = false;
            readUs = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                    .count());
            readMs = static_cast<std::uint32_t>(readUs / 1000);
            if (n == 0) {
                if (hex && !text.Finish(bytes))
                    BadHex(in.Name, text, splitter, bytes, readMs);
                splitter.Feed(bytes.data(), bytes.size(), readMs);
                bytes.clear();
                break;
            }
            if (!hex) {
                splitter.Feed(buf.data(), static_cast<std::size_t>(n), readMs);
                continue;
            }
            if (!text.Feed(reinterpret_cast<const char *>(buf.data()), static_cast<std::size_t>(n), bytes))
                BadHex(in.Name, text, splitter, bytes, readMs);
            splitter.Feed(bytes.data(), bytes.size(), readMs);
            bytes.clear();
        }
        if (in.Fd > 0)
            ::close(in.Fd);
    }
    splitter.Finish();
    std::fflush(stdout);
    return failed ? 1 : 0;
}
