#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

// A small layer under this test executable's file calls, and limits on the process, for tests of
// what the assistant does when the machine misbehaves. read(), copy_file_range() and renameat2()
// are interposed for the whole executable; they pass straight through until a test arms a fault.
// Faults are process-wide: a test arms them on the one thread that does the work.

// Acts on the calls that touch a file of one name (the last component of its path): a read of it,
// a copy from it, or a rename that gives an item that name.
class FileFault {
public:
    enum class Call { read, rename };
    // The next `times` such calls fail with `error` (EIO: a flaky disk) before reaching the system.
    FileFault(Call call, std::string name, int error, int times = 1);
    // Just before the next such call, `meanwhile` runs once: what another program does to the
    // files at that moment (an editor saving the file being copied, a folder swapped for a link).
    FileFault(Call call, std::string name, std::function<void()> meanwhile);
    ~FileFault();  // disarms
    FileFault(const FileFault&) = delete;
    FileFault& operator=(const FileFault&) = delete;

    int hits() const;  // how many calls it acted on
};

// A process limit lowered for the life of the object, then put back.
class ProcessLimit {
public:
    // Every open of a new descriptor fails with EMFILE, as in a process that a flood of
    // connections has left without any.
    static ProcessLimit noDescriptors();
    // A write that would make a file longer than `bytes` writes up to that length and then fails
    // (EFBIG), as on a disk that fills up mid-write; the signal that comes with it is ignored.
    static ProcessLimit fileSize(std::uint64_t bytes);
    ~ProcessLimit();
    ProcessLimit(const ProcessLimit&) = delete;
    ProcessLimit& operator=(const ProcessLimit&) = delete;

private:
    ProcessLimit(int resource, rlim_t soft);
    int resource_;
    rlimit saved_{};
};

// A failure that passes, under which a store must change nothing on disk rather than take it for a
// damaged file: `under` runs a change with it armed for the file of the given name.
struct PassingFailure {
    const char* label;
    std::function<void(const std::function<void()>& change)> under;
};
// One EIO on reading the file, and a process out of descriptors.
std::vector<PassingFailure> passingFailures(const std::string& name);
