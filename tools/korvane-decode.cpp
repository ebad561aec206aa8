// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-decode: prints, for a MIDI byte stream, the rows the monitor would show.

#include "CaptureFinisher.h"
#include "CaptureReader.h"
#include "DescribeMessage.h"
#include "DisplayFilter.h"
#include "Interpreter.h"
#include "MidiStream.h"
#include "Notifications.h"
#include "SessionStats.h"
#include "Text.h"
#include "ToolOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace {

constexpr const char *kUsage =
    "usage: korvane-decode [--source nm|pc] [--hex] [--notifications] [--times] [--filter EXPR] "
    "[--stats] [FILE ...]\n";

constexpr const char *kHelp =
    "\n"
    "Decodes MIDI into the rows the monitor shows: one line per row,\n"
    "  source TAB size TAB meaning TAB hex\n"
    "where hex is the message body of a system-exclusive message (empty for channel messages).\n"
    "\n"
    "  FILE ...           captures, read in order (raw bytes and hex text as one stream): Standard\n"
    "                     MIDI Files, raw MIDI bytes or hex text; none or '-' reads standard input\n"
    "  --hex              standard input and pipes hold hex text (byte pairs separated by white\n"
    "                     space) rather than raw bytes\n"
    "  --source nm|pc     the side raw bytes come from: nm (the synthesizer, source \"NM\", default)\n"
    "                     or pc (the PC editor, source \"pc\"); in a MIDI file, the side of a\n"
    "                     track that is not named \"nm\" or \"pc\"\n"
    "  --notifications    print each decoded-settings notification before its row:\n"
    "                     @ and the slot's name, then each argument after a TAB (in the\n"
    "                     synth's name, what is not printable ASCII, and \\, shown as \\xHH)\n"
    "  --filter EXPR      print only the rows the display filter EXPR shows (and their\n"
    "                     notifications); the History window's language, see below\n"
    "  --stats            print, instead of the rows, one line per source and kind of the rows\n"
    "                     that would be printed (see below)\n"
    "  --times            begin each row with its time in milliseconds to the microsecond\n"
    "                     (\"1500.042\") and a TAB: the recorded time for a MIDI file (captures of\n"
    "                     earlier versions hold whole milliseconds), the time since the start of\n"
    "                     the run at which raw bytes came from a pipe or a device (their arrival,\n"
    "                     for a live source); '-' for raw bytes and hex text of a file, which hold\n"
    "                     no times\n"
    "  --finish FILE ...  finish captures left in the recording form (the recording program\n"
    "                     died): each is rewritten into a standard MIDI file with every whole\n"
    "                     event, in a new file that replaces it at once; one still being\n"
    "                     recorded is left alone\n"
    "  --help             this text\n"
    "  --version          the program's name and version\n"
    "\n"
    "Raw bytes are split as a MIDI receiver would: running status; 0xF8 and 0xFE dropped;\n"
    "other real-time bytes delivered at once; a sysex ends at 0xF7 or at the next status byte\n"
    "and is delivered in pieces of at most 4096 bytes. A MIDI file gives the events of all its\n"
    "tracks in time order, each track one source. Events that make no row print nothing.\n"
    "\n"
    "What an input is: bytes starting with MThd are a MIDI file; a file named .mid or .midi must\n"
    "be one; a .syx file is raw bytes; another file is hex text when its first line holds only hex\n"
    "digits and blanks, else raw bytes; standard input and pipes are raw bytes unless --hex.\n"
    "An empty file is refused. A MIDI file on standard input or a pipe is copied aside to be read,\n"
    "after its header is checked, and may hold at most 1 GiB: give a larger one as a file.\n"
    "\n"
    "Rows are printed as their messages complete; whenever the input has nothing more to read\n"
    "for the moment, what was decoded is written out, so a live source can be followed:\n"
    "  amidi -p hw:1 -d | korvane-decode --hex\n"
    "\n"
    "The filter: terms separated by blanks, a row shows when every term holds; '-' before a term\n"
    "(or a quoted text) asks that it does not hold.\n"
    "  nm, pc             the source; nm,pc is either\n"
    "  slot:A .. slot:D   a system-exclusive row whose slot column shows that slot\n"
    "  kind:K             the row's kind is K or starts with K and '/': an opcode in hex with the\n"
    "                     bytes it dispatches on (13/40, 17/P41/0A, 1F), or a channel message\n"
    "                     (note-on, control-change, program-change, pitch-bend, ...)\n"
    "  bytes:P            the message's bytes contain P: hex byte pairs, ?? for any byte (F0??5C)\n"
    "  any other word, or \"text in quotes\" (\\\" for a quote): a part of the meaning, in any case;\n"
    "                     a bare word that is a kind (note-on, 17/P41, as --stats prints kinds)\n"
    "                     also holds where kind: with it holds\n"
    "A value may list alternatives: slot:A,B kind:13/40,14/05, and so may the source: nm,pc.\n"
    "A word of letters and a colon that is no prefix (solt:A) is an error: quote a text with a\n"
    "colon (\"solt:A\"). Gap rows always show. A bad expression ends the run before any row,\n"
    "naming its column (exit status 2).\n"
    "  korvane-decode --filter 'nm kind:13/40' capture.mid\n"
    "\n"
    "The statistics (--stats): when the input has ended, one line per source and kind,\n"
    "  source TAB kind TAB count TAB first time TAB last time TAB meaning\n"
    "most frequent first (ties by source, then kind), the times in milliseconds since the first\n"
    "message of the input whatever the filter (as the History window's Statistics page copies\n"
    "them; '-' where the input holds no times) and the meaning that of the first row of that\n"
    "kind. Rows without a kind are counted by what they are: (gap), (sysex piece). With\n"
    "--filter, the rows the filter shows.\n"
    "Ctrl+C ends the input: the lines of what came until then are printed.\n"
    "  korvane-decode --stats --filter nm capture.mid\n"
    "\n"
    "A message that cannot be interpreted (cut short) prints 'error: message N: range error'\n"
    "on standard error, N counting delivered events from 1, whatever the filter, and decoding\n"
    "goes on. A damaged\n"
    "MIDI file (or an empty file) is named with the byte offset of the damage; the next file is\n"
    "decoded.\n"
    "Exit status: 0 all decoded; 1 some message failed, a MIDI file is damaged or a file is\n"
    "empty; 2 usage error, unreadable file (or a folder), bad hex (after the rows of the bytes\n"
    "before it), a MIDI file of more than 1 GiB on a stream, or output that cannot be written.\n";

TToolOutput Output("korvane-decode");

[[noreturn]] void Fail(const std::string &message) {
    Output.Fail(2, message);
}

// Arguments of a notification: numbers in decimal, the synth name as its bytes with what is not
// printable escaped (it comes from the wire and goes to a terminal).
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
    text::AppendEscaped(s, v);
}

template <class... A> void Note(std::string &out, const char *name, const A &...args) {
    out += '@';
    out += name;
    ((out += '\t', AppendArg(out, args)), ...);
    out += '\n';
}

struct TOptions {
    std::uint8_t Source = 1;
    bool Hex = false, Notifications = false, Times = false, Finish = false, Stats = false;
    TDisplayFilter Filter;
    std::vector<std::string> Files;
};

// The command line; --help, --version and usage errors end the run here.
TOptions ParseOptions(int argc, char **argv) {
    TOptions o;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (onlyFiles || a == "-" || a.empty() || a[0] != '-') {
            o.Files.push_back(a);
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "--hex") {
            o.Hex = true;
        } else if (a == "--notifications") {
            o.Notifications = true;
        } else if (a == "--times") {
            o.Times = true;
        } else if (a == "--finish") {
            o.Finish = true;
        } else if (a == "--stats") {
            o.Stats = true;
        } else if (a == "--help" || a == "-h") {
            Output.Out(kUsage);
            Output.Out(kHelp);
            Output.Exit(0);
        } else if (a == "--version") {
            Output.Out("korvane-decode " KORVANE_VERSION "\n");
            Output.Exit(0);
        } else if (a == "--filter" || a.rfind("--filter=", 0) == 0) {
            if (a == "--filter" && i + 1 >= argc) {
                Output.Err(kUsage);
                Output.Exit(2);
            }
            const std::string v = a == "--filter" ? argv[++i] : a.substr(9);
            const TFilterParse parsed = o.Filter.Parse(v);
            if (!parsed.Ok) {
                std::string shown;
                text::AppendEscaped(shown, v);
                Fail("--filter '" + shown + "': " + parsed.Error.Text());
            }
        } else if (a == "--source" || a.rfind("--source=", 0) == 0) {
            if (a == "--source" && i + 1 >= argc) {
                Output.Err(kUsage);
                Output.Exit(2);
            }
            const std::string v = a == "--source" ? argv[++i] : a.substr(9);
            if (v != "nm" && v != "pc")
                Fail("--source takes nm or pc, not '" + v + "'");
            o.Source = v == "nm" ? 1 : 0;
        } else {
            Output.Err("korvane-decode: unknown option '" + a + "'\n" + kUsage);
            Output.Exit(2);
        }
    }
    if (o.Finish &&
        (o.Files.empty() || o.Hex || o.Notifications || o.Times || o.Stats || !o.Filter.Empty())) {
        Output.Err(std::string("korvane-decode: --finish takes capture files and no other option\n") +
                   kUsage);
        Output.Exit(2);
    }
    // Notifications are printed with their rows, and --stats prints none.
    if (o.Stats && o.Notifications) {
        Output.Err(std::string("korvane-decode: --stats prints no rows, so no --notifications\n") + kUsage);
        Output.Exit(2);
    }
    if (o.Files.empty())
        o.Files.push_back("-");
    return o;
}

// Turns events into rows on standard output, counting them as the window's messages are counted.
class TRowWriter {
public:
    explicit TRowWriter(const TOptions &o) : Times_(o.Times), Counting_(o.Stats), Filter_(o.Filter) {
        if (!o.Notifications)
            return;
        OnSynthSettings = [this](auto... a) { Note(Notes_, "OnSynthSettings", a...); };
        OnPatchSettings = [this](auto... a) { Note(Notes_, "OnPatchSettings", a...); };
        OnVoiceCounts = [this](auto... a) { Note(Notes_, "OnVoiceCounts", a...); };
        OnParamChange = [this](auto... a) { Note(Notes_, "OnParamChange", a...); };
    }

    void Describe(std::uint8_t source, std::uint64_t timeUs, const TMyMidiEvent &event) {
        ++Count_;
        if (FirstUs_ == kNoTimeUs)
            FirstUs_ = timeUs;
        Notes_.clear();
        std::string &out = Output.Buffer();
        try {
            DescribeMessage(source, event, Texts_);
        } catch (const ERangeError &) {
            Failed_ = true;
            if (Filter_.Empty())
                out += Notes_;
            Output.Err("error: message " + std::to_string(Count_) + ": range error\n");
            return;
        }
        std::uint8_t shortBytes[3];
        const TEventView view = ViewOf(source, event, shortBytes);
        const bool row = !Texts_.Meaning.empty(), shown = row && Shows(view);
        if (Counting_) {
            if (shown) {
                // Since the first message, whatever the filter, as the History's Statistics page
                // counts them.
                const std::uint64_t since =
                    timeUs == kNoTimeUs ? kNoTimeUs : timeUs - std::min(timeUs, FirstUs_);
                TStatsLine &line = Stats_.Add(view, since);
                if (line.Count == 1)
                    line.Meaning = Texts_.Meaning;
            }
            return;
        }
        // A notification of a row the filter hides is hidden with it.
        if (shown || (!row && Filter_.Empty()))
            out += Notes_;
        if (shown) {
            if (Times_) {
                AppendMilliseconds(out, timeUs);
                out += '\t';
            }
            out += Texts_.Source;
            out += '\t';
            out += Texts_.Size;
            out += '\t';
            out += Texts_.Meaning;
            out += '\t';
            out += Texts_.Hex;
            out += '\n';
        }
        Output.MaybeFlush();
    }
    // With --stats, the lines of what was counted (once).
    void Finish() {
        if (!Counting_)
            return;
        for (const TStatsLine &line : Stats_.Sorted()) {
            AppendStatsLine(Output.Buffer(), line);
            Output.MaybeFlush();
        }
        Stats_.Clear();
    }
    bool Failed() const { return Failed_; }
    void SetFailed() { Failed_ = true; }

private:
    // The filter looks at the row's bytes and at its meaning as printed.
    bool Shows(const TEventView &view) const {
        return Filter_.Empty() || Filter_.Matches(view, [this] { return std::string_view(Texts_.Meaning); });
    }

    bool Times_, Counting_;
    TSessionStats Stats_;
    std::uint64_t FirstUs_ = kNoTimeUs; // the time of the first message that has one
    const TDisplayFilter &Filter_;
    std::string Notes_;
    TMessageTexts Texts_;
    unsigned long long Count_ = 0;
    bool Failed_ = false;
};

volatile std::sig_atomic_t Interrupted = 0;

// With --stats, Ctrl+C (or a TERM) on a live source ends the input instead of the program, so that
// what was counted is printed. The handler is installed without SA_RESTART: the wait in read ends.
void StopReadingOnSignals() {
    struct sigaction action {};
    action.sa_handler = [](int) { Interrupted = 1; };
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM})
        sigaction(signal, &action, nullptr);
}

// The inputs in order, raw bytes and hex text of all of them as one stream. Returns the exit status.
int Decode(const TOptions &o) {
    // Raw bytes carry no time of their own: from a pipe or a device they get the time since the
    // start of the run at which they were read, which for a live source is when they arrived; those
    // of a file were all there at the start, so they have none.
    const auto started = std::chrono::steady_clock::now();
    TCaptureOptions options;
    options.DefaultSource = o.Source;
    options.StreamIsHex = o.Hex;
    // The reader asks for the time once per read; the rows show it to the microsecond.
    options.Now = [started] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                .count());
    };
    // Rows wait in the buffer while more input is ready; before the reader would wait for a live
    // source, they go out, so whoever follows it sees each row as soon as its bytes were decoded.
    options.BeforeWait = [] { Output.Flush(); };
    if (o.Stats) {
        StopReadingOnSignals();
        options.Interrupted = [] { return Interrupted != 0; };
    }

    // Every file is opened before the first row: a missing one prints nothing.
    std::vector<std::unique_ptr<TCaptureReader>> inputs;
    for (const std::string &name : o.Files) {
        try {
            inputs.push_back(std::make_unique<TCaptureReader>(name, options));
        } catch (const std::runtime_error &e) {
            Fail(name + ": " + e.what());
        }
    }

    TRowWriter rows(o);
    // A message gets the time of the read that completed it.
    std::uint64_t fedUs = 0;
    bool timed = true; // the input being read gives its bytes times
    TMidiStreamSplitter splitter([&](TMyMidiEvent &&event) { rows.Describe(o.Source, fedUs, event); });
    const auto events = [&](TCaptureEvent &&e) {
        rows.Describe(static_cast<std::uint8_t>(e.SourceIndex), e.TimeUs, e.Event);
    };
    const auto bytes = [&](const std::uint8_t *p, std::size_t n, std::uint64_t timeUs) {
        fedUs = timed ? timeUs : kNoTimeUs;
        splitter.Feed(p, n, static_cast<std::uint32_t>(timeUs / 1000));
    };
    for (std::unique_ptr<TCaptureReader> &in : inputs) {
        timed = !in->RegularFile();
        try {
            in->Read(events, bytes);
        } catch (const ENotSmfError &e) { // another kind of file; the next file is still decoded
            rows.SetFailed();
            Output.Say(in->Name() + " is " + e.what());
        } catch (const ESmfError &e) { // the next file is still decoded
            rows.SetFailed();
            Output.Say(in->Name() + ": " + e.what());
        } catch (const EEmptyCaptureError &e) {
            rows.SetFailed();
            Output.Say(in->Name() + ": " + e.what());
        } catch (const std::runtime_error &e) { // bad hex (after the rows before it), a failed read
            // What was counted before it comes out, as the rows before it did.
            rows.Finish();
            Fail(in->Name() + ": " + e.what());
        }
        in.reset();
    }
    splitter.Finish();
    rows.Finish();
    return rows.Failed() ? 1 : 0;
}

// --finish: each capture in turn. Returns the exit status: 0 all finished (or nothing to finish), 1
// one is being recorded or damaged, 2 one is not a file or cannot be read or written.
int FinishCaptures(const TOptions &o) {
    int status = 0;
    for (const std::string &name : o.Files) {
        // Named as decoding names it. A folder would otherwise pass for a file with nothing to finish.
        struct stat st {};
        const char *notAFile = ::stat(name.c_str(), &st) != 0 ? std::strerror(errno)
                               : S_ISDIR(st.st_mode)          ? "is a folder, not a file"
                               : !S_ISREG(st.st_mode)         ? "is not a file"
                                                              : nullptr;
        if (notAFile) {
            Output.Say(name + ": " + notAFile);
            status = 2;
            continue;
        }
        try {
            std::uint64_t events = 0;
            if (TCaptureFinisher(name).FinishAbandoned(&events))
                Output.Out(name + ": finished, " + std::to_string(events) + " events\n");
            else
                Output.Out(name + ": not in the recording form; nothing to finish\n");
        } catch (const ECaptureBusy &) {
            Output.Say(name + ": is being recorded now; not finished");
            status = std::max(status, 1);
        } catch (const ENotSmfError &e) {
            Output.Say(name + " is " + e.what());
            status = std::max(status, 1);
        } catch (const ESmfError &e) {
            Output.Say(name + ": " + e.what());
            status = std::max(status, 1);
        } catch (const std::runtime_error &e) { // names the file it could not read or write
            Output.Say(e.what());
            status = 2;
        }
    }
    return status;
}

} // namespace

int main(int argc, char **argv) {
    const TOptions options = ParseOptions(argc, argv);
    Output.Exit(options.Finish ? FinishCaptures(options) : Decode(options));
}
