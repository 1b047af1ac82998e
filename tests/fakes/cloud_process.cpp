/*
 * Runs the service as a child process and collects its standard error through a pipe. The
 * constructor forks, then reads until the banner is complete and takes the port from its first
 * line. `readSome` is the one place that reads the pipe, and the constructor, `stop` and
 * `waitForExit` share it, so `error_` gathers the output in order whoever reads. `exitStatus_` is
 * set once the child has been reaped, and from then on its process id is no longer signalled or
 * waited for.
 */
#include "fakes/cloud_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace {

constexpr std::string_view firstLine = "Kestrune Cloud is listening on ";

}  // namespace

CloudProcess::CloudProcess(const std::filesystem::path& binaryPath, std::map<std::string, std::string> environment,
                           std::chrono::milliseconds bannerLimit) {
    // `mkdtemp` replaces the X's in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-cloud-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    home_ = pattern;
    environment.try_emplace("HOME", home_.string());
    environment.try_emplace("XDG_DATA_HOME", (home_ / "data").string());

    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    // The pointers are taken only after `entries` is full, because a growing vector would move its
    // strings and leave them dangling. All of this is built before the fork, so the child only has
    // to make system calls.
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string binary = binaryPath.string();
    char* argv[] = {binary.data(), nullptr};

    int pipeEnds[2];
    // Close-on-exec shuts both pipe ends in the service itself. The copy that `dup2` makes on
    // standard error does not inherit the flag and stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    pid_ = ::fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
        // The child runs in the temporary folder so that no .env of the test's own folder applies.
        ::dup2(pipeEnds[1], STDERR_FILENO);
        if (::chdir(home_.c_str()) != 0) ::_exit(126);
        ::execve(binary.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // The parent has just closed its own write end; with that open, the pipe would never report
    // its end after the child is gone.
    errorPipe_ = pipeEnds[0];

    const auto deadline = std::chrono::steady_clock::now() + bannerLimit;
    while (error_.find("\nLaunch  ") == std::string::npos && readSome(deadline)) {
    }
    // `rfind` with position 0 tests only whether the text starts with the banner. Without a full
    // banner `port_` stays empty instead of the constructor throwing, so a test can still read the
    // output.
    if (error_.rfind(firstLine, 0) != 0 || error_.find("\nLaunch  ") == std::string::npos) return;
    const auto end = error_.find('\n');
    // Searching backwards from the line's end finds the colon before the port, even when the
    // address has earlier ones: a line ending in ":8080" yields 8080.
    const auto colon = error_.rfind(':', end);
    port_ = static_cast<std::uint16_t>(std::stoi(error_.substr(colon + 1, end - colon - 1)));
}

CloudProcess::~CloudProcess() {
    // The child must be gone before its working folder is removed.
    stop();
    if (errorPipe_ >= 0) ::close(errorPipe_);
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

std::uint16_t CloudProcess::port() const {
    if (!port_) throw std::runtime_error("the service wrote no banner: " + error_);
    return *port_;
}

std::vector<std::string> CloudProcess::errorLines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < error_.size()) {
        const auto end = error_.find('\n', start);
        // On a last line without a line feed, `end` is `npos` and the oversized count is cut to
        // the rest of the text. So "a\nb" gives two lines and "a\n" gives one.
        lines.push_back(error_.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string CloudProcess::stop() {
    // A reaped child's process id may be reused by the system, so it is not signalled again.
    if (!exitStatus_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitForExit(std::chrono::seconds(20));
    }
    // Output can still sit in the pipe after the child ends. The limit keeps this from hanging
    // should a descendant hold the write end open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (readSome(deadline)) {
    }
    return error_;
}

std::optional<int> CloudProcess::waitForExit(std::chrono::milliseconds limit) {
    if (exitStatus_) return exitStatus_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A process descriptor becomes readable when the child ends, so the wait needs no pacing.
    const int processFD = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (processFD < 0) return std::nullopt;
    while (true) {
        int status = 0;
        // Checked before the time limit, so a child that has already ended is reported even with a
        // limit of zero. A child can be reaped only once, hence the stored status.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        // Standard error is read meanwhile, so that a child writing much never blocks on the pipe.
        std::array<pollfd, 2> ready{{{processFD, POLLIN, 0}, {errorPipe_, POLLIN, 0}}};
        // Once the pipe is closed only the first descriptor is polled, and the second one's
        // `revents` stays 0.
        if (::poll(ready.data(), errorPipe_ >= 0 ? 2 : 1, static_cast<int>(left)) > 0 && ready[1].revents)
            readSome(std::chrono::steady_clock::now());
    }
    ::close(processFD);
    return exitStatus_;
}

bool CloudProcess::readSome(std::chrono::steady_clock::time_point deadline) {
    if (errorPipe_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd ready{errorPipe_, POLLIN, 0};
    // A passed deadline becomes a timeout of 0, which still collects waiting output; a negative
    // one would block without limit.
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0)));
    // An interrupted call answers true so that the caller's loop tries again.
    if (polled <= 0) return polled < 0 && errno == EINTR;
    std::array<char, 4096> buffer;
    const ssize_t count = ::read(errorPipe_, buffer.data(), buffer.size());
    if (count < 0) return errno == EINTR;
    if (count == 0) {
        ::close(errorPipe_);
        // Marks the pipe as closed, so later reads return at once and the destructor does not
        // close it twice.
        errorPipe_ = -1;
        return false;
    }
    error_.append(buffer.data(), static_cast<std::size_t>(count));
    return true;
}
