// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-decode: prints, for a MIDI byte stream, the rows the monitor would show.

#include "DescribeMessage.h"
#include "Interpreter.h"
#include "MidiStream.h"
#include "Notifications.h"
#include "Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kUsage = "usage: korvane-decode [--source nm|pc] [--hex] [--notifications] [FILE ...]\n";

constexpr const char *kHelp =
    "\n"
    "Decodes a MIDI byte stream into the rows the monitor shows: one line per row,\n"
    "  source TAB size TAB meaning TAB hex\n"
    "where hex is the message body of a system-exclusive message (empty for channel messages).\n"
    "\n"
    "  FILE ...           raw MIDI bytes, read in order as one stream; none or '-' reads standard input\n"
    "  --hex              the input is text: hexadecimal byte pairs separated by white space\n"
    "  --source nm|pc     the side the bytes come from: nm (the synthesizer, source \"NM\", default)\n"
    "                     or pc (the PC editor, source \"pc\")\n"
    "  --notifications    print each decoded-settings notification before its row:\n"
    "                     @ and the slot's name, then each argument after a TAB\n"
    "  --help             this text\n"
    "  --version          the program's name and version\n"
    "\n"
    "The stream is split as a MIDI receiver would: running status; 0xF8 and 0xFE dropped;\n"
    "other real-time bytes delivered at once; a sysex ends at 0xF7 or at the next status byte\n"
    "and is delivered in pieces of at most 4096 bytes. Events that make no row print nothing.\n"
    "\n"
    "A message that cannot be interpreted (cut short) prints 'error: message N: range error'\n"
    "on standard error, N counting delivered events from 1, and decoding goes on.\n"
    "Exit status: 0 all decoded; 1 some message failed; 2 usage error, unreadable file or bad hex.\n";

[[noreturn]] void Fail(const std::string &message) {
    std::fprintf(stderr, "korvane-decode: %s\n", message.c_str());
    std::exit(2);
}

bool ReadAll(std::FILE *f, std::vector<std::uint8_t> &out) {
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    return !std::ferror(f);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void ParseHex(const std::vector<std::uint8_t> &textBytes, const std::string &name, std::vector<std::uint8_t> &out) {
    const char *s = reinterpret_cast<const char *>(textBytes.data());
    const std::size_t n = textBytes.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && IsSpace(s[i]))
            ++i;
        if (i >= n)
            break;
        const std::size_t start = i;
        while (i < n && !IsSpace(s[i]))
            ++i;
        const std::string token(s + start, i - start);
        const int hi = token.size() == 2 ? HexValue(token[0]) : -1;
        const int lo = token.size() == 2 ? HexValue(token[1]) : -1;
        if (hi < 0 || lo < 0)
            Fail(name + ": not a hexadecimal byte: '" + token + "'");
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
}

// Arguments of a notification: numbers in decimal, the synth name as its bytes.
void AppendArg(std::string &s, std::uint8_t v) { text::AppendDec(s, v); }
void AppendArg(std::string &s, std::uint16_t v) { text::AppendDec(s, v); }
void AppendArg(std::string &s, std::int16_t v) { text::AppendDec(s, v); }
void AppendArg(std::string &s, const std::string &v) { s += v; }

template <class... A> void Note(std::string &out, const char *name, const A &...args) {
    out += '@';
    out += name;
    ((out += '\t', AppendArg(out, args)), ...);
    out += '\n';
}

} // namespace

int main(int argc, char **argv) {
    std::uint8_t sourceIndex = 1;
    bool hex = false, notifications = false;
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

    // All input is read and checked before anything is printed: a bad file prints nothing.
    std::vector<std::uint8_t> stream;
    for (const std::string &name : files) {
        std::vector<std::uint8_t> bytes;
        if (name == "-") {
            if (!ReadAll(stdin, bytes))
                Fail("cannot read standard input");
        } else {
            std::FILE *f = std::fopen(name.c_str(), "rb");
            if (!f)
                Fail(name + ": " + std::strerror(errno));
            const bool ok = ReadAll(f, bytes);
            std::fclose(f);
            if (!ok)
                Fail(name + ": cannot read");
        }
        if (hex)
            ParseHex(bytes, name, stream);
        else
            stream.insert(stream.end(), bytes.begin(), bytes.end());
    }

    std::string notes;
    if (notifications) {
        OnSynthSettings = [&](auto... a) { Note(notes, "OnSynthSettings", a...); };
        OnPatchSettings = [&](auto... a) { Note(notes, "OnPatchSettings", a...); };
        OnVoiceCounts = [&](auto... a) { Note(notes, "OnVoiceCounts", a...); };
        OnParamChange = [&](auto... a) { Note(notes, "OnParamChange", a...); };
    }

    static char outBuf[1 << 16];
    std::setvbuf(stdout, outBuf, _IOFBF, sizeof outBuf);
    std::string line;
    TMessageTexts texts;
    unsigned long long count = 0;
    bool failed = false;
    TMidiStreamSplitter splitter([&](TMyMidiEvent &&event) {
        ++count;
        notes.clear();
        line.clear();
        try {
            DescribeMessage(sourceIndex, event, texts);
            if (!texts.Meaning.empty()) {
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
    });
    splitter.Feed(stream.data(), stream.size());
    splitter.Finish();
    std::fflush(stdout);
    return failed ? 1 : 0;
}
