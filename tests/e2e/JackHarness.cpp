// SPDX-License-Identifier: GPL-3.0-or-later
#include "JackHarness.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {
// Runs a private jackd or PipeWire server for the end-to-end tests and provides a MIDI sender and
// a patchbay as its clients. Start claims a numbered name through a file lock, clears what an
// earlier run left under it, sets the environment that leads this process's libjack to that
// server, spawns it and probes until it answers. Senders and patchbays name no server themselves,
// so they are made after Start. A sender passes messages through a ring buffer to JACK's process
// callback, which also records when it wrote them.
void Silent(const char *) {}

const std::string kNamePrefix = "korvane-e2e-";

std::mutex ServersLock;
std::set<int> &LiveServers() {
    static std::set<int> pids;
    return pids;
}

void KillAllServers() {
    std::lock_guard lock(ServersLock);
    for (int pid : LiveServers()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    LiveServers().clear();
}

void RegisterServer(int pid) {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(KillAllServers); });
    std::lock_guard lock(ServersLock);
    LiveServers().insert(pid);
}

// To be called once the pid has been reaped: from then on the system may give the number to an
// unrelated process.
void ForgetServer(int pid) {
    std::lock_guard lock(ServersLock);
    LiveServers().erase(pid);
}

bool ServerAnswers(const std::string &name) {
    // PipeWire's libjack takes the server name as the name of its socket.
    jack_status_t status{};
    jack_client_t *client =
        jack_client_open("korvane-e2e-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                         &status, name.c_str());
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

// A file that cannot be opened reads as "", which the callers take as no output.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string FindProgram(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry in PATH stands for the current folder.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// The libjack this process loaded: PipeWire's lives in a folder of its own (".../pipewire-0.3/jack").
std::string LoadedJackLibrary() {
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *out) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/libjack.so") == std::string::npos)
                return 0;
            *static_cast<std::string *>(out) = name;
            // A nonzero result ends the walk, so the first libjack in load order is the one
            // reported.
            return 1;
        },
        &found);
    return found;
}
} // namespace

EServerKind ServerKind() {
    // Judged by the library's path, once per process. Where no loaded libjack is found, the answer
    // is Jackd.
    static const EServerKind kind = LoadedJackLibrary().find("/pipewire") != std::string::npos
                                        ? EServerKind::PipeWire
                                        : EServerKind::Jackd;
    return kind;
}

const char *ServerKindName() {
    return ServerKind() == EServerKind::PipeWire ? "pipewire" : "jackd";
}

std::string FindJackd() {
    return FindProgram("jackd");
}

std::string ServerMissing() {
    if (ServerKind() == EServerKind::Jackd)
        return FindJackd().empty()
                   ? "jackd is not installed: the JACK end-to-end tests need the jackd2 package"
                   : "";
    return FindProgram("pipewire").empty()
               ? "pipewire is not installed: the JACK end-to-end tests under PipeWire need the pipewire and "
                 "pipewire-jack packages"
               : "";
}

TJackServer::TJackServer() = default;

TJackServer::~TJackServer() {
    Stop();
    if (LockFd_ >= 0)
        close(LockFd_); // frees the name (the server that shared the lock is gone)
}

bool TJackServer::TakeName(std::string *why) {
    // Stop keeps the lock, so a later Start of the same object gets the same name again.
    if (LockFd_ >= 0)
        return true;
    for (int i = 0; i < NameCount; ++i) {
        const std::string name = kNamePrefix + std::to_string(i);
        // Close-on-exec keeps unrelated child programs from inheriting the lock; Spawn lifts it
        // for the server alone.
        const int fd = open(("/tmp/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        // Without LOCK_NB this would wait for the other run to end rather than try the next name.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            LockFd_ = fd;
            Name_ = name;
            LogPath_ = "/tmp/" + name + ".log";
            return true;
        }
        close(fd);
    }
    const std::string last = kNamePrefix + std::to_string(NameCount - 1);
    *why = "no free server name: " + kNamePrefix + "0 to " + last +
           " are all held by other test runs or by servers they left running (fuser /tmp/" + kNamePrefix +
           "*.lock names them)";
    return false;
}

// What a server of this name left behind when its run was killed (no Stop ran): jackd's
// semaphores and socket in /dev/shm, PipeWire's runtime folders. The name's lock says no server
// of it runs now.
void TJackServer::RemoveLeftovers() const {
    std::error_code ec;
    // The underscores on both sides keep the numbers apart: "_korvane-e2e-1_" does not occur in
    // "_korvane-e2e-10_".
    const std::string tag = "_" + Name_ + "_";
    for (const auto &entry : std::filesystem::directory_iterator("/dev/shm", ec))
        if (entry.path().filename().string().find(tag) != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
    const std::string runPrefix = Name_ + "-run-";
    for (const auto &entry : std::filesystem::directory_iterator("/tmp", ec))
        if (entry.path().filename().string().rfind(runPrefix, 0) == 0)
            std::filesystem::remove_all(entry.path(), ec);
}

bool TJackServer::Spawn(const std::vector<std::string> &args, const std::vector<std::string> &env,
                        std::string *why) {
    // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
    std::vector<std::string> argStore = args, envStore;
    for (char **e = environ; *e; ++e)
        envStore.emplace_back(*e);
    envStore.insert(envStore.end(), env.begin(), env.end());
    // These point into the strings of argStore and envStore, so they are filled after both lists
    // are complete; a list that grew later could move its strings.
    std::vector<char *> argv, envp;
    for (auto &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int lockFd = LockFd_;
    const int parent = getpid();
    const int pid = fork();
    if (pid < 0) {
        *why = std::string("fork failed: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // no stray server when the test process dies
        // The parent may have died before prctl took effect, and then no death signal would come.
        // A changed parent pid shows it.
        if (getppid() != parent)
            _exit(127);
        // Truncating matters for the retry in Start: it searches the log for a message, and one
        // from the attempt before would be found again.
        const int log = open(LogPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
            close(log);
        }
        // The lock belongs to the open file that parent and child share, so it lasts until both
        // have closed it.
        fcntl(lockFd, F_SETFD, 0); // the server holds the name until it is gone, too
        // execve searches no PATH, so argv[0] must be a full path, as FindProgram gives it. It
        // returns only on failure, which Start then sees as a server that ended.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Pid_ = pid;
    RegisterServer(pid);
    return true;
}

bool TJackServer::Start(std::string *error, std::chrono::milliseconds timeout) {
    auto fail = [&](std::string why) {
        // Read before Stop below, which deletes the log. The path is still empty when no name was
        // taken yet.
        const std::string output = LogPath_.empty() ? std::string() : ReadFile(LogPath_);
        if (output.find("Too many servers") != std::string::npos)
            why += ": jackd's registry (/dev/shm/jack-shm-registry) is full; an entry of a server that "
                   "is gone is freed only by a server of the same name, so remove the file while no "
                   "jackd runs";
        if (error)
            *error = output.empty() ? why : why + "\n--- " + ServerKindName() + " output ---\n" + output;
        Stop();
        return false;
    };
    if (Running())
        return true;
    if (const std::string missing = ServerMissing(); !missing.empty())
        return fail(missing);
    const bool pipewire = ServerKind() == EServerKind::PipeWire;
    // A run meant for PipeWire must not pass quietly on jackd.
    const char *libraryPath = std::getenv("LD_LIBRARY_PATH");
    if (!pipewire && libraryPath && std::strstr(libraryPath, "pipewire"))
        return fail(std::string("LD_LIBRARY_PATH names PipeWire's libjack (") + libraryPath +
                    ") but this process loaded " + LoadedJackLibrary() + ": pipewire-jack is not installed");
    std::string why;
    if (!TakeName(&why))
        return fail(why);
    RemoveLeftovers();

    // The probes fail until the server is up, and libjack would print a message for such failures.
    jack_set_error_function(Silent);
    jack_set_info_function(Silent);
    setenv("JACK_NO_START_SERVER", "1", 1);
    // Clients opened without a server name, such as TJackSender and TPatchbay, find the jackd
    // server through this. It holds for the whole process and is set before Spawn, so the server
    // inherits it too.
    setenv("JACK_DEFAULT_SERVER", Name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);

    std::vector<std::string> args, env;
    if (!pipewire) {
        // A short period keeps latency low. The dummy driver paces its cycles by -w (microseconds),
        // not by the period, so both are given: 256 frames at 48 kHz are 5333 us.
        // Synchronous mode (-S): a cycle waits for every client, so a client the scheduler delays
        // misses no cycle and its messages are not lost.
        args = {FindJackd(), "-n",  Name_, "--no-realtime", "-S", "-d", "dummy", "-r", "48000",
                "-p",        "256", "-w",  "5333",          "-C", "0",  "-P",    "0"};
        // Index 4 is "-S", after the program, "-n", the name and "--no-realtime". A change to the
        // front of the list must move this index as well.
        if (!Synchronous)
            args.erase(args.begin() + 4);
    } else {
        // A runtime folder of its own: the socket is never a desktop's PipeWire, nor another run's.
        std::string dir = "/tmp/" + Name_ + "-run-XXXXXX";
        // mkdtemp replaces the X's in place, so dir holds the real path afterwards. Its "-run-"
        // prefix is what RemoveLeftovers looks for.
        if (!mkdtemp(dir.data()))
            return fail(std::string("cannot make PipeWire's runtime folder: ") + std::strerror(errno));
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("PIPEWIRE_RUNTIME_DIR", dir.c_str(), 1);
        setenv("PIPEWIRE_REMOTE", Name_.c_str(), 1); // PipeWire's libjack ignores JACK_DEFAULT_SERVER
        // Its dummy driver, no session manager, and a quantum of 1024 frames (pipewire-e2e.conf).
        args = {FindProgram("pipewire"), "-c", E2E_PIPEWIRE_CONF};
        env = {"PIPEWIRE_CORE=" + Name_}; // the socket's name
    }
    // Set once, so respawned servers share the same time limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!Spawn(args, env, &why))
        return fail(why);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Checked before the probe, so that a server that died is reported at once with its output
        // rather than after the whole timeout.
        if (waitpid(Pid_, &status, WNOHANG) == Pid_) {
            ForgetServer(Pid_);
            // The process is reaped, so Stop must not signal or wait for this pid any more.
            Pid_ = -1;
            // A server of this name from a killed run frees the name a moment before it is reaped,
            // and jackd counts it as active until then.
            if (ReadFile(LogPath_).find("server already active") == std::string::npos)
                return fail(std::string(ServerKindName()) + " ended while starting");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            RemoveLeftovers();
            if (!Spawn(args, env, &why))
                return fail(why);
            continue;
        }
        if (ServerAnswers(Name_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail(std::string(ServerKindName()) + " did not come up in time");
}

void TJackServer::Stop() {
    if (Pid_ > 0) {
        kill(Pid_, SIGTERM);
        bool gone = false;
        // The server gets up to 100 waits of 30 ms, about 3 seconds, to end by itself and tidy up.
        // After that it is killed, and the wait that follows blocks until it is reaped.
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = waitpid(Pid_, nullptr, WNOHANG) == Pid_;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        if (!gone) {
            kill(Pid_, SIGKILL);
            waitpid(Pid_, nullptr, 0);
        }
        ForgetServer(Pid_);
        Pid_ = -1;
    }
    // With an empty name RemoveLeftovers would look for "__" and "-run-", which could match files
    // of other programs.
    if (Name_.empty())
        return;
    unlink(LogPath_.c_str());
    // Clients still attached when the server went leave their semaphores behind.
    RemoveLeftovers();
}

TJackSender::TJackSender(const std::string &clientName, const std::string &portName) {
    jack_set_error_function(Silent);
    jack_set_info_function(Silent);
    jack_status_t status{};
    // JackUseExactName makes a name already in use an error; otherwise the server could alter it,
    // and connections made by name would miss this client.
    Client_ = jack_client_open(clientName.c_str(),
                               static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    if (!Client_)
        throw std::runtime_error("cannot create JACK client " + clientName + " (status " +
                                 std::to_string(status) + ")");
    Ring_ = jack_ringbuffer_create(1 << 20);
    // Allocated here because Process runs on JACK's thread, where allocating could stall the
    // cycle. Messages past the 65536th are still sent but not recorded.
    Written_.resize(1 << 16);
    Port_ = jack_port_register(Client_, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    // Activation comes last: from then on Process may run, and it uses the ring, the port and the
    // record.
    if (!Ring_ || !Port_ || jack_set_process_callback(Client_, &TJackSender::Process, this) != 0 ||
        jack_activate(Client_) != 0) {
        // The destructor does not run when the constructor throws, so the client and the ring are
        // released here, the client first.
        jack_client_close(Client_);
        if (Ring_)
            jack_ringbuffer_free(Ring_);
        throw std::runtime_error("cannot create JACK port " + clientName + ":" + portName);
    }
    ProductName_ = jack_port_name(Port_);
}

TJackSender::~TJackSender() {
    // Ends the callbacks before the ring they read from is freed.
    jack_deactivate(Client_);
    jack_client_close(Client_);
    jack_ringbuffer_free(Ring_);
}

int TJackSender::Process(std::uint32_t frames, void *arg) {
    auto *self = static_cast<TJackSender *>(arg);
    void *buffer = jack_port_get_buffer(self->Port_, frames);
    // The port buffer still holds old data at the start of a cycle and must be cleared before
    // events are reserved in it.
    jack_midi_clear_buffer(buffer);
    const jack_nframes_t frame = jack_last_frame_time(self->Client_);
    const auto steadyUs = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    // Carries the cycle's start from JACK's clock over to the steady clock by its age. With
    // steadyUs 5000000, JACK's time 900000 and the frame at 899000, the cycle began 1000 us ago,
    // at 4999000.
    const std::int64_t frameSteadyUs =
        steadyUs - (static_cast<std::int64_t>(jack_get_time()) -
                    static_cast<std::int64_t>(jack_frames_to_time(self->Client_, frame)));
    std::uint32_t size = 0;
    // The size is only peeked at, so a message that has to wait stays whole in the ring. The
    // second test is needed because Send writes size and body separately, and the size can become
    // visible first.
    while (jack_ringbuffer_peek(self->Ring_, reinterpret_cast<char *>(&size), sizeof size) == sizeof size &&
           jack_ringbuffer_read_space(self->Ring_) >= sizeof size + size) {
        jack_midi_data_t *data = jack_midi_event_reserve(buffer, 0, size);
        // A refusal with events already in the buffer means it is full. A refusal by an empty
        // buffer means the message would not fit next time either, so it is dropped below instead
        // of blocking those behind it.
        if (!data && jack_midi_get_event_count(buffer) > 0)
            break; // this cycle is full; the rest goes in the next one
        jack_ringbuffer_read_advance(self->Ring_, sizeof size);
        // Relaxed is enough here because this thread alone changes the count. The release store
        // after the entry is filled lets Written see complete entries only.
        if (const std::size_t n = self->WrittenCount_.load(std::memory_order_relaxed);
            n < self->Written_.size()) {
            self->Written_[n] = {frame, frameSteadyUs};
            self->WrittenCount_.store(n + 1, std::memory_order_release);
        }
        if (data)
            jack_ringbuffer_read(self->Ring_, reinterpret_cast<char *>(data), size);
        else
            jack_ringbuffer_read_advance(self->Ring_, size); // larger than a whole cycle can carry
    }
    return 0;
}

void TJackSender::Send(const std::vector<std::uint8_t> &message) {
    // The ring buffer allows one writer at a time; the lock lets several threads send.
    std::lock_guard lock(SendLock_);
    const auto size = static_cast<std::uint32_t>(message.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until prefix and body fit together, so neither is cut short: a 3-byte message needs 7
    // bytes. One larger than the ring can never fit and ends in the exception after 10 seconds.
    while (jack_ringbuffer_write_space(Ring_) < sizeof size + size) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("JACK sender " + ProductName_ + " is not draining");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    jack_ringbuffer_write(Ring_, reinterpret_cast<const char *>(&size), sizeof size);
    jack_ringbuffer_write(Ring_, reinterpret_cast<const char *>(message.data()), size);
}

TPatchbay::TPatchbay() {
    jack_status_t status{};
    // Without JackUseExactName a second patchbay is not refused; the server may give it a varied
    // name.
    Client_ = jack_client_open("korvane-e2e-patchbay", JackNoStartServer, &status);
    if (!Client_)
        throw std::runtime_error("no JACK server");
}

TPatchbay::~TPatchbay() {
    jack_client_close(Client_);
}

std::string TPatchbay::FindOutput(const std::string &clientPrefix, const std::string &portName) const {
    // The port name must match in full, the client name only at its start: prefix "synth" and port
    // "out" find "synth-01:out". The first match is returned.
    const std::string tail = ":" + portName;
    for (const std::string &name : Ports(".*")) {
        if (name.rfind(clientPrefix, 0) == 0 && name.size() > tail.size() &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
            (jack_port_flags(jack_port_by_name(Client_, name.c_str())) & JackPortIsOutput))
            return name;
    }
    return {};
}

std::vector<std::string> TPatchbay::Ports(const std::string &pattern) const {
    std::vector<std::string> names;
    // The result is null when nothing matches, which leaves the list empty. Flags of 0 take inputs
    // and outputs alike. The names are copied before the array is freed.
    if (const char **ports = jack_get_ports(Client_, pattern.c_str(), JACK_DEFAULT_MIDI_TYPE, 0)) {
        for (const char **p = ports; *p; ++p)
            names.emplace_back(*p);
        jack_free(ports);
    }
    return names;
}

bool TPatchbay::Connect(const std::string &from, const std::string &to) {
    const int r = jack_connect(Client_, from.c_str(), to.c_str());
    // EEXIST means the two ports were connected already, which is the state asked for.
    return r == 0 || r == EEXIST;
}

bool TPatchbay::Disconnect(const std::string &from, const std::string &to) {
    return jack_disconnect(Client_, from.c_str(), to.c_str()) == 0;
}

bool TPatchbay::Connected(const std::string &from, const std::string &to) const {
    jack_port_t *port = jack_port_by_name(Client_, from.c_str());
    // A port that does not exist, or no longer does, counts as not connected.
    return port && jack_port_connected_to(port, to.c_str());
}

std::vector<TJackSender::TWritten> TJackSender::Written() const {
    // Copies just the entries the count covers. Process does not change those again, so this can
    // run while messages are being sent.
    return {Written_.begin(), Written_.begin() + static_cast<std::ptrdiff_t>(WrittenCount_.load())};
}

double TJackSender::SampleRate() const { return jack_get_sample_rate(Client_); }

// One cycle in microseconds: 256 frames at 48000 Hz give about 5333.3.
double TJackSender::PeriodUs() const { return 1e6 * jack_get_buffer_size(Client_) / SampleRate(); }

bool WaitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it is tried at least once even with a zero
    // timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Handles pending Qt events, since a condition may depend on a timer or queued call of
        // this thread that would not run during a plain sleep.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace e2e
