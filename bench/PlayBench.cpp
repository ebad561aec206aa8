// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-play at 10,000 messages per second: a capture of both sides (10 messages every
// millisecond, a short sysex among every ten) played into a private JACK server, with a receiver
// connected. Prints the player's own timing report (how late each message was sent against its
// recorded time) and how many messages arrived. Run on an idle machine:  build/bench_play [SECONDS]

#include "JackHarness.h"
#include "Smf.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// Writes a synthetic capture, plays it through a child process and counts what reaches two JACK
// input ports. The order matters: the capture is finished before the child starts, and both ports
// are registered before the client is activated, because Process then reads them on JACK's thread.
// Arrived is the one value shared between that thread and main, hence atomic. The child's stderr
// goes to a file that main prints once the child has ended.
std::atomic<unsigned long> Arrived{0};
jack_port_t *In[2];

// Runs on JACK's realtime thread once per cycle, so it must not block: it adds up event counts and
// leaves the data alone. Port buffers are valid for the current cycle only and are fetched anew
// each time.
int Process(jack_nframes_t frames, void *) {
    for (jack_port_t *p : In)
        Arrived += jack_midi_get_event_count(jack_port_get_buffer(p, frames));
    return 0;
}
} // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    e2e::TJackServer server;
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "cannot start jackd: %s\n", error.c_str());
        return 1;
    }
    const std::string dir =
        std::filesystem::temp_directory_path() / ("korvane-bench-play-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string capture = dir + "/flood.mid";
    unsigned long events = 0;
    {
        TCaptureWriter w;
        w.Open(capture);
        for (std::uint32_t ms = 0; ms < static_cast<std::uint32_t>(seconds) * 1000; ++ms)
            for (int k = 0; k < 10; ++k, ++events) {
                // Even k goes to side 0 and odd k to side 1, so the sysex at k == 9 is on side 1.
                const int side = k & 1;
                if (k == 9)
                    w.Add(side, ms, TMyMidiEvent::Sysex({0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7}));
                else
                    w.Add(side, ms, TMyMidiEvent::Short(0x90, static_cast<std::uint8_t>(k), 0x40));
            }
        w.Finish();
    }

    jack_status_t status{};
    jack_client_t *rx = jack_client_open("bench-rx", JackNoStartServer, &status);
    In[0] = jack_port_register(rx, "pc in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    In[1] = jack_port_register(rx, "nm in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(rx, Process, nullptr);
    jack_activate(rx);

    const std::string errPath = dir + "/play.err";
    const pid_t child = fork();
    if (child == 0) {
        freopen(errPath.c_str(), "w", stderr);
        execl(PLAY_TOOL, PLAY_TOOL, "--port-prefix", "bench", "--wait", capture.c_str(),
              static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and destructors copied from
        // the parent, which still owns the server.
        _exit(127);
    }
    // Tries up to 500 times, 10 ms apart, for about 5 seconds. The count restarts on each pass, so
    // a port connected earlier is counted again through EEXIST.
    for (int connected = 0, i = 0; connected < 2 && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        connected = 0;
        // The pattern also fits this client's own name, bench-rx, but its ports are inputs and the
        // output flag leaves them out.
        if (const char **ports = jack_get_ports(rx, "^bench", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
            for (const char **p = ports; *p; ++p) {
                const std::string n = *p;
                const bool nm = n.find(":nm out") != std::string::npos;
                const int r = jack_connect(rx, *p, jack_port_name(In[nm ? 1 : 0]));
                if (r == 0 || r == EEXIST)
                    ++connected;
            }
            jack_free(ports);
        }
    }
    int st = 0;
    waitpid(child, &st, 0);
    // Gives the last cycles time to be counted before the client closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    jack_client_close(rx);

    std::ifstream err(errPath);
    std::stringstream text;
    text << err.rdbuf();
    std::printf("capture: %lu messages over %d s (10,000 per second, both sides)\n", events, seconds);
    std::printf("%s", text.str().c_str());
    std::printf("arrived at the receiver: %lu of %lu\n", Arrived.load(), events);
    std::filesystem::remove_all(dir);
    // The exit code follows the player's own; the number of arrived messages is printed but does
    // not change it.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 1;
}
