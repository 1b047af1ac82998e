#pragma once

#include <functional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// Runs `work(index)` in `count` real child processes of this test, started together (each waits
// for the parent to release them all at once), and answers whether every one ran its work without
// throwing. The children share the environment, and so the data folder of a TempDataHome, and end
// with _exit: no destructor of the parent's objects (a temporary folder) runs in them. To be called
// on the test's only thread.
inline bool inProcesses(int count, const std::function<void(int index)>& work) {
    int gate[2];
    if (::pipe(gate) != 0) return false;
    std::vector<pid_t> children;
    for (int index = 0; index < count; ++index) {
        const pid_t child = ::fork();
        if (child < 0) break;
        if (child == 0) {
            ::close(gate[1]);
            char ignored;
            // The parent closing its end is the start signal: read() returns then, with nothing.
            while (::read(gate[0], &ignored, 1) > 0) {
            }
            int status = 0;
            try {
                work(index);
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    bool all = static_cast<int>(children.size()) == count;
    for (const pid_t child : children) {
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) all = false;
    }
    return all;
}
