#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// One run of a command-line tool: no shell is involved, so the arguments reach it as they are.
struct ProcessRequest {
    std::filesystem::path executable;                 // an absolute path; the search path is not consulted
    std::vector<std::string> arguments;               // after the program's own name
    std::optional<std::string> input;                 // written to standard input; none gives an empty input
    std::chrono::milliseconds timeout{30'000};        // from the start; a negative one has passed at once
    std::optional<std::filesystem::path> outputFile;  // standard output goes to this file (truncated) instead of a pipe
};

// What a run came to. The texts are the streams' bytes as the tool wrote them.
struct ProcessOutcome {
    int status = 0;          // the exit status, or the number of the signal that ended the process
    std::string output;      // standard output; empty when it went to a file
    std::string errors;      // standard error
    bool timedOut = false;   // the deadline passed and the process was stopped; the texts hold what came before
};

// Starts a tool and waits for it within a deadline.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Throws KestruneError naming the tool when it cannot be started.
    virtual ProcessOutcome run(const ProcessRequest& request) = 0;
};

// posix_spawn in a process group of its own. Both pipes are drained (and the input fed) while the
// child runs, so a tool that writes more than a pipe holds still finishes; the child is looked at
// every 0.05 seconds. At the deadline the group is asked to terminate and, one look later, killed.
class SystemProcessRunner final : public ProcessRunner {
public:
    ProcessOutcome run(const ProcessRequest& request) override;
};

}  // namespace kestrune
