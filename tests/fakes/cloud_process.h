#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The service executable (tests pass KESTRUNE_CLOUD_BINARY) run as a child process, as an
// operator would start it, from a fresh temporary folder as its working folder. The child gets
// exactly the variables given, plus HOME and XDG_DATA_HOME inside a fresh temporary folder unless
// they are given, so nothing of the test's own environment (a PORT, say) leaks in. The
// constructor reads standard error until the banner's "Launch" line, or until the process ends.
class CloudProcess {
public:
    explicit CloudProcess(const std::filesystem::path& binary, std::map<std::string, std::string> environment = {{"KESTRUNE_PORT", "0"}},
                          std::chrono::milliseconds bannerLimit = std::chrono::seconds(20));
    ~CloudProcess();  // ends the child (by its process id) and removes the temporary folder
    CloudProcess(const CloudProcess&) = delete;
    CloudProcess& operator=(const CloudProcess&) = delete;

    // Whether the banner arrived, so that the service listens.
    bool listening() const { return port_.has_value(); }
    // The port of the banner's first line; throws std::runtime_error when there was no banner.
    std::uint16_t port() const;
    // The lines of standard error read so far, without their line feeds.
    std::vector<std::string> errorLines() const;
    // Ends the child when it still runs, reads standard error to its end, and answers all of it.
    std::string stop();
    // Waits for the child to end by itself: its exit status, -1 when it ended by a signal, or none
    // when `limit` passed first.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The temporary folder: the child's working folder, and its HOME unless one was given.
    const std::filesystem::path& home() const { return home_; }
    // The child's process id, for reading what the system reports about it (/proc).
    int pid() const { return pid_; }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);  // false at the end of the stream or the deadline
    std::filesystem::path home_;
    int pid_ = -1;
    int errorPipe_ = -1;
    std::string error_;
    std::optional<std::uint16_t> port_;
    std::optional<int> exitStatus_;
};
