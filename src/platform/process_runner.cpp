#include "platform/process_runner.h"

#include "platform/kestrune_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrune {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto lookInterval = std::chrono::milliseconds(50);

[[noreturn]] void cannotStart(const std::filesystem::path& executable, int error) {
    throw KestruneError("Kestrune couldn't start " + executable.filename().string() + ": " + std::strerror(error) + ".");
}

// A descriptor closed once, when asked or at the latest when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        close();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read, write;
};

// Both ends close on exec, so no other child started meanwhile inherits them; the spawn's dup2
// clears the flag on the copy the child keeps.
Pipe makePipe(const std::filesystem::path& executable) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) cannotStart(executable, errno);
    Pipe pipe;
    pipe.read = Descriptor(ends[0]);
    pipe.write = Descriptor(ends[1]);
    return pipe;
}

void setNonBlocking(const Descriptor& descriptor) {
    if (descriptor.open()) ::fcntl(descriptor.get(), F_SETFL, ::fcntl(descriptor.get(), F_GETFL) | O_NONBLOCK);
}

// The spawn's file actions and attributes, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// A started child and its process group. Whatever ends the run early, the destructor kills and
// reaps what is left, so no child outlives its run unwatched.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (reaped_) return;
        ::kill(-pid_, SIGKILL);
        waitBlocking();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool reaped() const { return reaped_; }
    int status() const { return status_; }
    // Looks without waiting whether the child has ended, and reaps it when it has.
    bool ended() {
        if (reaped_) return true;
        int waitStatus = 0;
        const pid_t answer = ::waitpid(pid_, &waitStatus, WNOHANG);
        if (answer == pid_) finish(waitStatus);
        // ECHILD: something else reaped it (SIGCHLD set to be ignored); its status is lost.
        else if (answer < 0 && errno == ECHILD) finish(-1, false);
        return reaped_;
    }
    // Asks the group to terminate, gives it one look interval, then kills it and reaps the child.
    void stop() {
        ::kill(-pid_, SIGTERM);
        const auto patience = SteadyClock::now() + lookInterval;
        while (!ended() && SteadyClock::now() < patience) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (reaped_) return;
        ::kill(-pid_, SIGKILL);
        waitBlocking();
    }

private:
    void waitBlocking() {
        int waitStatus = 0;
        pid_t answer;
        while ((answer = ::waitpid(pid_, &waitStatus, 0)) < 0 && errno == EINTR) {}
        answer == pid_ ? finish(waitStatus) : finish(-1, false);
    }
    void finish(int waitStatus, bool known = true) {
        reaped_ = true;
        if (!known) status_ = -1;
        else if (WIFEXITED(waitStatus)) status_ = WEXITSTATUS(waitStatus);
        else if (WIFSIGNALED(waitStatus)) status_ = WTERMSIG(waitStatus);
        else status_ = waitStatus;
    }

    const pid_t pid_;
    bool reaped_ = false;
    int status_ = 0;
};

// Reads what the pipe holds now; closes it at its end.
void drain(Descriptor& pipe, std::string& into) {
    std::array<char, 65536> buffer;
    while (pipe.open()) {
        const ssize_t got = ::read(pipe.get(), buffer.data(), buffer.size());
        if (got > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0) {
            pipe.close();
        } else if (errno != EINTR) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) pipe.close();
            return;
        }
    }
}

// Writes as much of `pending` as the pipe takes now; closes the pipe when all is written or the
// child stopped reading. SIGPIPE is held back on this thread for the write (and a pending one
// taken away after), so a child that closes its input early fails the write instead of ending us.
void feed(Descriptor& pipe, std::string_view& pending) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    while (!pending.empty()) {
        const ssize_t written = ::write(pipe.get(), pending.data(), pending.size());
        if (written >= 0) {
            pending.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == EPIPE) {
                const timespec now{};
                ::sigtimedwait(&pipeSignal, nullptr, &now);
            }
            pending = {};
        }
        break;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pending.empty()) pipe.close();
}

}  // namespace

ProcessOutcome SystemProcessRunner::run(const ProcessRequest& request) {
    const auto& executable = request.executable;
    const bool feeding = request.input && !request.input->empty();
    Pipe err = makePipe(executable);
    Pipe in, out;
    if (feeding) in = makePipe(executable);
    Descriptor outputFile;
    if (request.outputFile) {
        outputFile = Descriptor(::open(request.outputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!outputFile.open()) cannotStart(executable, errno);
    } else {
        out = makePipe(executable);
    }

    SpawnSetup setup;
    if (feeding) ::posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), STDIN_FILENO);
    else ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, request.outputFile ? outputFile.get() : out.write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
    // A group of its own lets the deadline stop whatever the tool started too; the child gets an
    // empty signal mask and default handling of the signals we send or may ignore ourselves.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

    std::vector<std::string> words{executable.string()};
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const auto deadline = SteadyClock::now() + request.timeout;
    pid_t pid = 0;
    if (const int error = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environ))
        cannotStart(executable, error);
    Child child(pid);
    in.read.close();
    out.write.close();
    err.write.close();
    outputFile.close();
    setNonBlocking(in.write);
    setNonBlocking(out.read);
    setNonBlocking(err.read);

    ProcessOutcome outcome;
    std::string_view pending = feeding ? std::string_view(*request.input) : std::string_view();
    while (true) {
        if (child.ended()) in.write.close();
        if (child.reaped() && !out.read.open() && !err.read.open()) break;
        const auto now = SteadyClock::now();
        if (now >= deadline) {
            // A child that has ended but left a descendant holding its pipes answers what it wrote.
            if (!child.reaped()) {
                child.stop();
                outcome.timedOut = true;
            }
            break;
        }
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        for (const auto* pipe : {&out.read, &err.read})
            if (pipe->open()) watched[count++] = {pipe->get(), POLLIN, 0};
        if (in.write.open()) watched[count++] = {in.write.get(), POLLOUT, 0};
        const auto wait = std::min<SteadyClock::duration>(lookInterval, deadline - now);
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        if (::poll(watched.data(), count, static_cast<int>(milliseconds)) < 0 && errno != EINTR)
            throw KestruneError(std::string("Kestrune couldn't watch a tool it started: ") + std::strerror(errno) + ".");
        drain(out.read, outcome.output);
        drain(err.read, outcome.errors);
        if (in.write.open()) feed(in.write, pending);
    }
    outcome.status = child.status();
    return outcome;
}

}  // namespace kestrune
