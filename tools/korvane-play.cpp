// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-play: plays captures into MIDI output ports of its own, at their recorded timing.

#include "CaptureReader.h"
#include "PlayOutput.h"
#include "ToolOutput.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <semaphore.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kUsage = "usage: korvane-play [--port-prefix NAME] [--rate N] [--loop] [--wait] "
                               "[--source nm|pc] [--api alsa|jack]\n"
                               "                    FILE ...\n";

constexpr const char *kHelp =
    "\n"
    "Plays captures into MIDI output ports of its own, one per source: \"NAME:nm out\" for what the\n"
    "synthesizer sent and \"NAME:pc out\" for what the PC editor sent. Connect them to a program's\n"
    "input (aconnect, jack_connect, a patchbay) to feed it a recorded session.\n"
    "\n"
    "  FILE ...             Standard MIDI Files (.mid, such as the monitor's captures): each track\n"
    "                       is played at its recorded time into the port of its source; raw MIDI\n"
    "                       bytes (.syx) or hexadecimal text: played at --rate into --source's port\n"
    "                       (what a file is: see korvane-decode --help, the same rule)\n"
    "  --port-prefix NAME   client name of the ports (default \"Korvane play\")\n"
    "  --rate N             messages per second for raw bytes and hex text (default 100)\n"
    "  --source nm|pc       the port of raw bytes and hex text (default nm)\n"
    "  --api alsa|jack      use only this MIDI system (default: every one present)\n"
    "  --loop               play the files again and again until stopped\n"
    "  --wait               wait until something is connected to a JACK port before playing (and up\n"
    "                       to a second more for the other ports)\n"
    "  --help, --version    this text, the version\n"
    "\n"
    "A system-exclusive message is sent whole when its last piece is due. Under JACK each message is\n"
    "written at the frame where it is due, in the cycle that holds its time. Ctrl+C stops at once.\n"
    "At the end the timing error of the events is reported: how late each was delivered against\n"
    "its time (maximum, mean, the 99th percentile, and how many were later than 2 ms) - under JACK\n"
    "the time of the frame it was written at, under ALSA alone when it went to the sequencer. A\n"
    "message too large for a JACK port buffer is not sent, and the report counts it.\n"
    "Exit status: 0 played; 1 a file is damaged or empty, no MIDI system can be used, or the\n"
    "JACK server went away while playing; 2 usage error, unreadable file or output that cannot be\n"
    "written; 130 stopped by Ctrl+C (143 by SIGTERM).\n";

std::atomic<int> StopSignal{0};
// Posted by a stop signal and when the JACK server goes away: a wait for a message's time ends.
sem_t Wake;
void OnSignal(int sig) {
    StopSignal = sig;
    sem_post(&Wake);
}

TToolOutput Output("korvane-play");

[[noreturn]] void Fail(int status, const std::string &message) {
    Output.Fail(status, message);
}

struct TFile {
    std::string Name;
    TCaptureKind Kind = TCaptureKind::Raw; // known after the first reading
};

// The events of a file in order, read by the capture reader the window and korvane-decode use.
// Raw bytes and hex text have no times: TimeMs stays 0.
TCaptureKind ForEachEvent(const std::string &name, int rawSource, const TCaptureSink &sink) {
    TCaptureOptions options;
    options.DefaultSource = rawSource;
    try {
        return ReadCapture(name, options, sink);
    } catch (const ESmfError &e) {
        Fail(1, name + ": " + e.what());
    } catch (const EEmptyCaptureError &e) {
        Fail(1, name + ": " + e.what());
    } catch (const std::runtime_error &e) {
        Fail(2, name + ": " + e.what());
    }
}

void SilentJack(const char *) {}

// The MIDI systems present. JACK is present when a client can connect without starting a
// server; the probe's client is closed at once (the outputs open their own).
struct TMidiSystems {
    bool Alsa = false;
    bool Jack = false;
};

TMidiSystems FindMidiSystems(const std::string &api) {
    TMidiSystems found;
    found.Alsa = api != "jack" && ::access("/dev/snd/seq", R_OK | W_OK) == 0;
    if (api != "alsa") {
        setenv("JACK_NO_START_SERVER", "1", 0);
        jack_set_error_function(SilentJack);
        jack_set_info_function(SilentJack);
        jack_status_t status{};
        if (jack_client_t *probe = jack_client_open("korvane-play watch", JackNoStartServer, &status)) {
            found.Jack = true;
            jack_client_close(probe);
        }
    }
    return found;
}

// The output ports: one per source and MIDI system. RtMidi makes each ALSA port its own client;
// the JACK ports belong to one client of ours ("NAME:nm out", "NAME:pc out"), which writes each
// message at its frame, and --wait watches their connections.
class TOutputs {
public:
    TOutputs(const std::string &prefix, const bool sources[2], const TMidiSystems &systems) {
        const bool alsa = systems.Alsa, jack = systems.Jack;
        std::vector<std::string> jackPorts;
        for (int s : {1, 0}) {
            if (!sources[s])
                continue;
            const std::string port = s ? "nm out" : "pc out";
            if (jack) {
                JackPort_[s] = jackPorts.size();
                jackPorts.push_back(port);
            }
            if (!alsa)
                continue;
            try {
                auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, prefix);
                out->setErrorCallback(&TOutputs::OnError, this);
                out->openVirtualPort(port);
                Ports_[s].push_back(std::move(out));
            } catch (const RtMidiError &e) {
                Fail(1, "cannot open the port " + port + ": " + e.getMessage());
            }
            Names_.push_back(prefix + ":" + port + " (ALSA)");
        }
        if (jack) {
            try {
                Jack_ = std::make_unique<TJackMidiOutput>(prefix, jackPorts, &Wake);
            } catch (const std::runtime_error &e) {
                Fail(1, std::string("cannot open the JACK ports: ") + e.what());
            }
            for (const std::string &n : Jack_->PortNames())
                Names_.push_back(n + " (JACK)");
        }
    }

    const std::vector<std::string> &Names() const { return Names_; }

    // How many of our JACK ports have a connection. ALSA subscriptions are not watched.
    std::size_t Connected() const { return Jack_ && !Jack_->Gone() ? Jack_->Connected() : 0; }
    std::size_t JackPorts() const { return Jack_ ? Jack_->PortNames().size() : 0; }
    bool Alsa() const { return !Ports_[0].empty() || !Ports_[1].empty(); }
    bool Jack() const { return Jack_ != nullptr; }
    // The JACK server went away: playing cannot go on.
    bool JackGone() const { return Jack_ && Jack_->Gone(); }
    std::string JackGoneReason() const { return Jack_ ? Jack_->GoneReason() : std::string(); }
    // How long before its time a message goes to JACK.
    std::chrono::nanoseconds Lead() const { return std::chrono::nanoseconds(Jack_ ? Jack_->LeadNs() : 0); }

    // JACK writes what is queued in its next cycles: give it those before closing.
    void Drain() const {
        if (Jack_)
            Jack_->Drain(StopSignal);
    }

    // Queues a message for JACK, due at a time.
    void SendJack(int source, const std::uint8_t *bytes, std::size_t n, Clock::time_point due) {
        if (Jack_)
            Jack_->Queue(JackPort_[source],
                         std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count(), bytes,
                         n, StopSignal);
    }
    void SendAlsa(int source, const std::uint8_t *bytes, std::size_t n) {
        for (auto &out : Ports_[source]) {
            try {
                out->sendMessage(bytes, n);
            } catch (const RtMidiError &e) {
                ++Failed_;
                LastError_ = e.getMessage();
            }
        }
    }
    const TTiming *JackTiming() const { return Jack_ ? &Jack_->Timing() : nullptr; }
    unsigned long long TooLarge() const { return Jack_ ? Jack_->TooLarge() : 0; }
    std::size_t LargestFit() const { return Jack_ ? Jack_->LargestFit() : 0; }
    unsigned long long Failed() const { return Failed_; }
    const std::string &LastError() const { return LastError_; }

private:
    // RtMidi reports a send it could not make (a full buffer) as a warning, not as an exception.
    static void OnError(RtMidiError::Type type, const std::string &text, void *self) {
        auto *me = static_cast<TOutputs *>(self);
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
            ++me->Failed_;
            me->LastError_ = text;
            return;
        }
        Fail(1, text);
    }

    std::vector<std::unique_ptr<RtMidiOut>> Ports_[2];
    std::unique_ptr<TJackMidiOutput> Jack_;
    std::size_t JackPort_[2] = {};
    std::vector<std::string> Names_;
    unsigned long long Failed_ = 0;
    std::string LastError_;
};

// Sleeps until t, without waking before it: under JACK the frame, not the moment of the wake-up,
// places a message, and ALSA's sends are as close as the kernel's timer. False when a stop signal
// came or the JACK server went away.
bool WaitUntil(Clock::time_point t, const TOutputs &out) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    const timespec until{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (!StopSignal && !out.JackGone()) {
        if (Clock::now() >= t)
            return true;
        sem_clockwait(&Wake, CLOCK_MONOTONIC, &until); // the steady clock is CLOCK_MONOTONIC
    }
    return false;
}

class TPlayer {
public:
    TPlayer(TOutputs &out, double rate, bool progress, unsigned long long total)
        : Out_(out), Rate_(rate), Progress_(progress), Total_(total) {}

    // Plays one file; false when stopped.
    bool Play(const TFile &f, int rawSource) {
        // JACK's period, read once a file rather than once a message. The file starts a lead from
        // now, so that JACK writes even its first messages at their frames; and after the last
        // message of the file before, which JACK may not have written yet.
        const auto lead = Out_.Lead();
        const auto base = std::max(Clock::now() + lead, LastDue_);
        unsigned long long index = 0;
        bool stopped = false;
        struct TStop {};
        try {
            ForEachEvent(f.Name, rawSource, [&](TCaptureEvent &&e) {
                const double ms = f.Kind == TCaptureKind::Smf ? static_cast<double>(e.TimeUs) / 1000.0
                                                              : static_cast<double>(index) * 1000.0 / Rate_;
                ++index;
                const auto due = base + std::chrono::microseconds(static_cast<long long>(ms * 1000.0));
                // JACK takes it ahead of its time and writes it at its frame.
                if (!WaitUntil(due - lead, Out_))
                    throw TStop{};
                LastDue_ = due;
                Send(e.SourceIndex, e.Event, due);
                ShowProgress(f.Name);
            });
        } catch (const TStop &) {
            stopped = true;
        }
        for (int s : {0, 1}) // a sysex cut by the end of the file goes out as it is
            SendSysex(s, std::max(Clock::now() + lead, LastDue_));
        return !stopped && !StopSignal && !Out_.JackGone();
    }

    void EndProgress() {
        if (Progress_ && Shown_)
            Output.Err("\n");
    }
    const TTiming &Timing() const { return Timing_; }
    unsigned long long Sent() const { return Sent_; }

private:
    void Send(int source, const TMyMidiEvent &e, Clock::time_point due) {
        if (e.StatusByte == 0xF0) {
            std::vector<std::uint8_t> &sx = Sysex_[source];
            const std::vector<std::uint8_t> &piece = e.SysexBytes;
            if (piece.empty())
                return;
            if (piece[0] == 0xF0)
                SendSysex(source, due); // one cut short by the start of the next
            sx.insert(sx.end(), piece.begin(), piece.end());
            // Whole messages are sent; one too large for an output's buffer goes in parts.
            if (sx.back() == 0xF7 || sx.size() >= kMaxSend)
                SendSysex(source, due);
            return;
        }
        if (e.StatusByte < 0xF8)
            SendSysex(source, due); // a status ends a sysex; real-time bytes do not
        std::uint8_t b[3] = {e.StatusByte, e.DataByte1, e.DataByte2};
        const std::size_t n = e.StatusByte < 0xF0    ? ((e.StatusByte & 0xE0) == 0xC0 ? 2 : 3)
                              : e.StatusByte == 0xF2 ? 3
                              : (e.StatusByte == 0xF1 || e.StatusByte == 0xF3) ? 2
                                                                               : 1;
        Deliver(source, b, n, due);
    }

    void SendSysex(int source, Clock::time_point due) {
        std::vector<std::uint8_t> &sx = Sysex_[source];
        if (sx.empty())
            return;
        Deliver(source, sx.data(), sx.size(), due);
        sx.clear();
    }

    // JACK gets the message ahead of its time; ALSA when it is due, which is when it is delivered.
    void Deliver(int source, const std::uint8_t *bytes, std::size_t n, Clock::time_point due) {
        Out_.SendJack(source, bytes, n, due);
        if (Out_.Alsa()) {
            WaitUntil(due, Out_);
            Out_.SendAlsa(source, bytes, n);
            const double late = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
            Timing_.Add(std::max(0.0, late));
        }
        ++Sent_;
    }

    void ShowProgress(const std::string &name) {
        if (!Progress_)
            return;
        const auto now = Clock::now();
        if (Shown_ && now - LastShown_ < std::chrono::milliseconds(250))
            return;
        LastShown_ = now;
        Shown_ = true;
        char line[128];
        if (Total_)
            std::snprintf(line, sizeof line, ": %llu of %llu messages sent (%3.0f %%)  ", Sent_, Total_,
                          100.0 * static_cast<double>(Sent_) / static_cast<double>(Total_));
        else
            std::snprintf(line, sizeof line, ": %llu messages sent  ", Sent_);
        Output.Err("\r" + name + line);
    }

    static constexpr std::size_t kMaxSend = 12288;
    TOutputs &Out_;
    double Rate_;
    bool Progress_;
    unsigned long long Total_;
    std::vector<std::uint8_t> Sysex_[2];
    TTiming Timing_;
    Clock::time_point LastDue_{};
    unsigned long long Sent_ = 0;
    bool Shown_ = false;
    Clock::time_point LastShown_{};
};

struct TOptions {
    std::string Prefix = "Korvane play";
    double Rate = 100;
    bool Loop = false, Wait = false;
    int RawSource = 1;
    std::string Api;
    std::vector<TFile> Files;
};

// The longest --port-prefix: a JACK client name, with room for the "-01" JACK appends to the
// client of the second port (RtMidi makes each port a client of its own).
std::size_t MaxPrefix() {
    return static_cast<std::size_t>(jack_client_name_size()) - 1 - 3;
}

// The command line; --help, --version and usage errors end the run here.
TOptions ParseOptions(int argc, char **argv) {
    TOptions o;
    bool onlyFiles = false;
    const auto value = [&](int &i, const std::string &a, const char *name) -> std::string {
        const std::string eq = std::string(name) + "=";
        if (a.rfind(eq, 0) == 0)
            return a.substr(eq.size());
        if (i + 1 >= argc) {
            Output.Err(std::string("korvane-play: ") + name + " needs a value\n" + kUsage);
            Output.Exit(2);
        }
        return argv[++i];
    };
    const auto is = [](const std::string &a, const char *name) {
        return a == name || a.rfind(std::string(name) + "=", 0) == 0;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (onlyFiles || a.empty() || a[0] != '-') {
            o.Files.push_back({a});
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "--help" || a == "-h") {
            Output.Out(kUsage);
            Output.Out(kHelp);
            Output.Exit(0);
        } else if (a == "--version") {
            Output.Out("korvane-play " KORVANE_VERSION "\n");
            Output.Exit(0);
        } else if (a == "--loop") {
            o.Loop = true;
        } else if (a == "--wait") {
            o.Wait = true;
        } else if (is(a, "--port-prefix")) {
            o.Prefix = value(i, a, "--port-prefix");
            if (o.Prefix.empty() || o.Prefix.find(':') != std::string::npos)
                Fail(2, "--port-prefix takes a name without ':'");
            if (o.Prefix.size() > MaxPrefix())
                Fail(2, "--port-prefix takes at most " + std::to_string(MaxPrefix()) +
                            " bytes (a JACK client name), not " + std::to_string(o.Prefix.size()));
        } else if (is(a, "--rate")) {
            const std::string v = value(i, a, "--rate");
            char *end = nullptr;
            o.Rate = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(o.Rate > 0) || o.Rate > 1e6)
                Fail(2, "--rate takes messages per second, above 0 and up to 1000000, not '" + v + "'");
        } else if (is(a, "--source")) {
            const std::string v = value(i, a, "--source");
            if (v != "nm" && v != "pc")
                Fail(2, "--source takes nm or pc, not '" + v + "'");
            o.RawSource = v == "nm" ? 1 : 0;
        } else if (is(a, "--api")) {
            o.Api = value(i, a, "--api");
            if (o.Api != "alsa" && o.Api != "jack")
                Fail(2, "--api takes alsa or jack, not '" + o.Api + "'");
        } else {
            Output.Err("korvane-play: unknown option '" + a + "'\n" + kUsage);
            Output.Exit(2);
        }
    }
    if (o.Files.empty()) {
        Output.Err(kUsage);
        Output.Exit(2);
    }
    return o;
}

// Every file is read once before anything is played: a damaged one stops the run before it
// starts, and each file's kind, the sources and the number of messages are known. False when a
// stop signal came.
bool Survey(TOptions &o, bool sources[2], unsigned long long &total) {
    struct TStop {};
    for (TFile &f : o.Files) {
        try {
            f.Kind = ForEachEvent(f.Name, o.RawSource, [&](TCaptureEvent &&e) {
                if (StopSignal)
                    throw TStop{};
                sources[e.SourceIndex] = true;
                const bool piece = e.Event.StatusByte == 0xF0;
                // Count what is sent: a sysex once, at its last piece.
                if (!piece || e.Event.SysexBytes.empty() || e.Event.SysexBytes.back() == 0xF7)
                    ++total;
            });
        } catch (const TStop &) {
        }
        if (StopSignal)
            return false;
    }
    return true;
}

// --wait: until something is connected; a patchbay connecting several ports at once gets a
// moment for the rest.
void WaitForConnections(const TOutputs &outputs) {
    const auto pause = [] {
        timespec ts{0, 20 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    };
    const auto going = [&] { return !StopSignal && !outputs.JackGone(); };
    while (going() && outputs.Connected() == 0)
        pause();
    for (auto end = Clock::now() + std::chrono::seconds(1);
         going() && outputs.Connected() < outputs.JackPorts() && Clock::now() < end;)
        pause();
}

// The run after the command line. Returns the exit status.
int PlayAll(TOptions &o) {
    sem_init(&Wake, 0, 0);
    struct sigaction sa {};
    sa.sa_handler = OnSignal; // no SA_RESTART: a sleep or a read ends at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    bool sources[2] = {};
    unsigned long long total = 0;
    if (!Survey(o, sources, total))
        return 128 + StopSignal;

    const TMidiSystems systems = FindMidiSystems(o.Api);
    if (!systems.Alsa && !systems.Jack)
        Fail(1, o.Api.empty()
                    ? std::string("no MIDI system: neither the ALSA sequencer (/dev/snd/seq) nor a JACK "
                                  "server is available")
                    : "the MIDI system " + o.Api + " is not available");
    if (!sources[0] && !sources[1])
        sources[o.RawSource] = true; // nothing to play, but the ports still show up
    TOutputs outputs(o.Prefix, sources, systems);
    std::string names;
    for (const std::string &n : outputs.Names())
        names += (names.empty() ? "" : ", ") + n;
    Output.Say("playing into " + names);

    if (o.Wait) {
        if (!systems.Jack) {
            Output.Say("--wait watches JACK ports only; playing now");
        } else {
            Output.Say("waiting for a connection...");
            WaitForConnections(outputs);
        }
    }
    // Timing matters more than fairness here; without the right to it, the normal scheduling serves.
    {
        sched_param p{};
        p.sched_priority = std::min(20, sched_get_priority_max(SCHED_FIFO));
        sched_setscheduler(0, SCHED_FIFO, &p);
    }

    TPlayer player(outputs, o.Rate, ::isatty(2) != 0, o.Loop ? 0 : total);
    bool finished = !StopSignal;
    do {
        for (const TFile &f : o.Files) {
            if (!finished || !player.Play(f, o.RawSource)) {
                finished = false;
                break;
            }
        }
    } while (o.Loop && finished);
    player.EndProgress();
    outputs.Drain();

    // As delivered: under JACK the frames written, under ALSA alone the moments sent.
    const TTiming &t = outputs.JackTiming() ? *outputs.JackTiming() : player.Timing();
    char report[256];
    std::snprintf(report, sizeof report,
                  "%llu messages sent%s; timing error: max %.3f ms, mean %.3f ms, 99 %% within %.1f ms, %llu "
                  "later than 2 ms",
                  player.Sent(), finished ? "" : " (stopped)", t.MaxMs, t.Events ? t.SumMs / t.Events : 0.0,
                  t.Percentile(0.99), t.Late);
    Output.Say(report);
    if (outputs.TooLarge())
        Output.Say(std::to_string(outputs.TooLarge()) + " messages too large for a JACK port buffer" +
                   (outputs.LargestFit() ? " (" + std::to_string(outputs.LargestFit()) + " bytes)" : std::string()) +
                   " were not sent");
    if (outputs.Failed())
        Output.Say(std::to_string(outputs.Failed()) + " sends failed (" + outputs.LastError() + ")");
    if (outputs.JackGone()) {
        const std::string reason = outputs.JackGoneReason();
        Fail(1, "the JACK server went away" + (reason.empty() ? std::string() : " (" + reason + ")") +
                    "; playing stopped");
    }
    return StopSignal ? 128 + StopSignal : 0;
}

} // namespace

int main(int argc, char **argv) {
    TOptions options = ParseOptions(argc, argv);
    Output.Exit(PlayAll(options));
}
