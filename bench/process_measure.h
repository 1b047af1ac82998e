#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

// What the benchmarks that compare with a command-line tool measure: this process's peak resident
// size, and a child process's run.
namespace kestrune::ProcessMeasure {

// Lowers this process's peak resident size (VmHWM) to what it holds now, so that the next reading
// is the peak of what runs in between.
inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// This process's peak resident size in MiB since the last resetPeak().
inline double peakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
    }
    return 0;
}

// Runs the program (found on PATH) with its output thrown away and waits for it; aborts when it
// cannot be started or fails, since the reference would then measure nothing. The child's peak
// memory is not measured: Linux counts the spawning process's resident size at the exec into the
// child's maxrss, so wait4() would report this process's size instead of the tool's.
inline void run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

}  // namespace kestrune::ProcessMeasure
