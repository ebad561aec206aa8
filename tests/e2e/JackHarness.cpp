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
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {
void Silent(const char *) {}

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

void ForgetServer(int pid) {
    std::lock_guard lock(ServersLock);
    LiveServers().erase(pid);
}

bool ServerAnswers(const std::string &name) {
    jack_status_t status{};
    jack_client_t *client =
        jack_client_open("korvane-e2e-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                         &status, name.c_str());
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

std::string FindJackd() {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/jackd";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

TJackServer::TJackServer() {
    static std::atomic<int> counter{0};
    Name_ = "korvane-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    LogPath_ = "/tmp/" + Name_ + ".log";
}

TJackServer::~TJackServer() {
    Stop();
}

// Semaphores of servers whose test process was killed outright (no Stop ran) pile up in /dev/shm;
// those of processes that no longer exist are removed before a new server starts.
static void RemoveLeftoversOfDeadRuns() {
    std::error_code ec;
    const std::string prefix = "_korvane-e2e-";
    for (const auto &entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string name = entry.path().filename().string();
        const std::size_t at = name.find(prefix);
        if (at == std::string::npos)
            continue;
        const int pid = std::atoi(name.c_str() + at + prefix.size());
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
            std::filesystem::remove(entry.path(), ec);
    }
}

bool TJackServer::Start(std::string *error, std::chrono::milliseconds timeout) {
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why + "\n--- jackd output ---\n" + ReadFile(LogPath_);
        Stop();
        return false;
    };
    if (Running())
        return true;
    const std::string jackd = FindJackd();
    if (jackd.empty())
        return fail("jackd is not installed");
    RemoveLeftoversOfDeadRuns();

    jack_set_error_function(Silent);
    jack_set_info_function(Silent);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", Name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);

    // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
    // A short period keeps latency low. The dummy driver paces its cycles by -w (microseconds),
    // not by the period, so both are given: 256 frames at 48 kHz are 5333 us.
    // Synchronous mode (-S): a cycle waits for every client, so a client the scheduler delays
    // misses no cycle and its messages are not lost.
    std::vector<std::string> args = {jackd, "-n",  Name_, "--no-realtime", "-S", "-d", "dummy", "-r", "48000",
                                     "-p",  "256", "-w",  "5333",          "-C", "0",  "-P",    "0"};
    if (!Synchronous)
        args.erase(args.begin() + 4);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int parent = getpid();
    const int pid = fork();
    if (pid < 0)
        return fail(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // no stray server when the test process dies
        if (getppid() != parent)
            _exit(127);
        const int log = open(LogPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
            close(log);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    Pid_ = pid;
    RegisterServer(pid);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(Pid_, &status, WNOHANG) == Pid_) {
            ForgetServer(Pid_);
            Pid_ = -1;
            return fail("jackd ended while starting");
        }
        if (ServerAnswers(Name_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail("jackd did not come up in time");
}

void TJackServer::Stop() {
    if (Pid_ <= 0)
        return;
    kill(Pid_, SIGTERM);
    bool gone = false;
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
    unlink(LogPath_.c_str());
    // Clients still attached when the server went leave their semaphores behind.
    std::error_code ec;
    const std::string tag = "_" + Name_ + "_";
    for (const auto &entry : std::filesystem::directory_iterator("/dev/shm", ec))
        if (entry.path().filename().string().find(tag) != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
}

TJackSender::TJackSender(const std::string &clientName, const std::string &portName) {
    jack_set_error_function(Silent);
    jack_set_info_function(Silent);
    jack_status_t status{};
    Client_ = jack_client_open(clientName.c_str(),
                               static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    if (!Client_)
        throw std::runtime_error("cannot create JACK client " + clientName + " (status " +
                                 std::to_string(status) + ")");
    Ring_ = jack_ringbuffer_create(1 << 20);
    Port_ = jack_port_register(Client_, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!Ring_ || !Port_ || jack_set_process_callback(Client_, &TJackSender::Process, this) != 0 ||
        jack_activate(Client_) != 0) {
        jack_client_close(Client_);
        if (Ring_)
            jack_ringbuffer_free(Ring_);
        throw std::runtime_error("cannot create JACK port " + clientName + ":" + portName);
    }
    ProductName_ = jack_port_name(Port_);
}

TJackSender::~TJackSender() {
    jack_deactivate(Client_);
    jack_client_close(Client_);
    jack_ringbuffer_free(Ring_);
}

int TJackSender::Process(std::uint32_t frames, void *arg) {
    auto *self = static_cast<TJackSender *>(arg);
    void *buffer = jack_port_get_buffer(self->Port_, frames);
    jack_midi_clear_buffer(buffer);
    std::uint32_t size = 0;
    while (jack_ringbuffer_peek(self->Ring_, reinterpret_cast<char *>(&size), sizeof size) == sizeof size &&
           jack_ringbuffer_read_space(self->Ring_) >= sizeof size + size) {
        jack_midi_data_t *data = jack_midi_event_reserve(buffer, 0, size);
        if (!data && jack_midi_get_event_count(buffer) > 0)
            break; // this cycle is full; the rest goes in the next one
        jack_ringbuffer_read_advance(self->Ring_, sizeof size);
        if (data)
            jack_ringbuffer_read(self->Ring_, reinterpret_cast<char *>(data), size);
        else
            jack_ringbuffer_read_advance(self->Ring_, size); // larger than a whole cycle can carry
    }
    return 0;
}

void TJackSender::Send(const std::vector<std::uint8_t> &message) {
    std::lock_guard lock(SendLock_);
    const auto size = static_cast<std::uint32_t>(message.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (jack_ringbuffer_write_space(Ring_) < sizeof size + size) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("JACK sender " + ProductName_ + " is not draining");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    jack_ringbuffer_write(Ring_, reinterpret_cast<const char *>(&size), sizeof size);
    jack_ringbuffer_write(Ring_, reinterpret_cast<const char *>(message.data()), size);
}

bool WaitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace e2e
