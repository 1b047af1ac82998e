#include "fakes/file_faults.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The one armed fault. `active` is read on every call, so an unarmed layer costs one load.
struct Armed {
    std::atomic<bool> active{false};
    std::mutex lock;  // guards the fields below
    FileFault::Call call = FileFault::Call::read;
    std::string name;
    int error = 0;
    int remaining = 0;
    std::function<void()> meanwhile;
    int hits = 0;
};

Armed& armed() {
    static Armed fault;
    return fault;
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The name of the file open as `fd`, as /proc shows it (without a descriptor of its own).
std::string nameOf(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0) return "";
    return std::string(lastComponent(std::string_view(target, static_cast<std::size_t>(length))));
}

// What the armed fault does to a call on `name`: none to let it through, or the errno to fail with.
// A `meanwhile` runs here, outside the lock, with the fault already spent so that what it does
// passes through untouched.
std::optional<int> act(FileFault::Call call, const std::string& name) {
    auto& fault = armed();
    std::function<void()> meanwhile;
    {
        std::lock_guard guard(fault.lock);
        if (!fault.active || fault.call != call || fault.name != name || fault.remaining <= 0) return std::nullopt;
        ++fault.hits;
        if (--fault.remaining == 0) fault.active = false;
        if (!fault.meanwhile) return fault.error;
        meanwhile = fault.meanwhile;
    }
    meanwhile();
    return std::nullopt;
}

template <class Function>
Function* next(const char* symbol) {
    void* found = ::dlsym(RTLD_NEXT, symbol);
    if (found == nullptr) throw std::logic_error(std::string("no ") + symbol + " below the test executable");
    return reinterpret_cast<Function*>(found);
}

void arm(FileFault::Call call, std::string name, int error, int times, std::function<void()> meanwhile) {
    auto& fault = armed();
    std::lock_guard guard(fault.lock);
    fault.call = call;
    fault.name = std::move(name);
    fault.error = error;
    fault.remaining = times;
    fault.meanwhile = std::move(meanwhile);
    fault.hits = 0;
    fault.active = times > 0;
}

}  // namespace

// The interposed calls. Defined in the executable, they come before the C library's (and a
// sanitizer's) in the lookup, and hand every call they let through to the next definition.
extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static auto* real = next<ssize_t(int, void*, size_t)>("read");
    if (armed().active) {
        if (const auto error = act(FileFault::Call::read, nameOf(fd))) {
            errno = *error;
            return -1;
        }
    }
    return real(fd, buffer, count);
}

extern "C" ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count, unsigned int flags) {
    static auto* real = next<ssize_t(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
    if (armed().active) {
        if (const auto error = act(FileFault::Call::read, nameOf(in))) {
            errno = *error;
            return -1;
        }
    }
    return real(in, inOffset, out, outOffset, count, flags);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    static auto* real = next<int(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (armed().active) {
        if (const auto error = act(FileFault::Call::rename, std::string(lastComponent(to)))) {
            errno = *error;
            return -1;
        }
    }
    return real(fromFolder, from, toFolder, to, flags);
}

FileFault::FileFault(Call call, std::string name, int error, int times) {
    arm(call, std::move(name), error, times, nullptr);
}

FileFault::FileFault(Call call, std::string name, std::function<void()> meanwhile) {
    arm(call, std::move(name), 0, 1, std::move(meanwhile));
}

FileFault::~FileFault() {
    arm(Call::read, "", 0, 0, nullptr);
}

int FileFault::hits() const {
    std::lock_guard guard(armed().lock);
    return armed().hits;
}

ProcessLimit::ProcessLimit(int resource, rlim_t soft) : resource_(resource) {
    if (::getrlimit(resource_, &saved_) != 0) throw std::runtime_error("getrlimit");
    if (resource_ == RLIMIT_FSIZE) std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    if (::setrlimit(resource_, &lowered) != 0) throw std::runtime_error("setrlimit");
}

ProcessLimit ProcessLimit::noDescriptors() {
    // The lowest free descriptor is the next one an open would get; a limit there refuses it.
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0) throw std::runtime_error("open /dev/null");
    ::close(lowest);
    return ProcessLimit(RLIMIT_NOFILE, static_cast<rlim_t>(lowest));
}

ProcessLimit ProcessLimit::fileSize(std::uint64_t bytes) {
    return ProcessLimit(RLIMIT_FSIZE, static_cast<rlim_t>(bytes));
}

ProcessLimit::~ProcessLimit() {
    ::setrlimit(resource_, &saved_);
    if (resource_ == RLIMIT_FSIZE) std::signal(SIGXFSZ, SIG_DFL);
}

std::vector<PassingFailure> passingFailures(const std::string& name) {
    return {
        {"one EIO", [name](const std::function<void()>& change) {
             const FileFault flaky(FileFault::Call::read, name, EIO);
             change();
         }},
        {"out of descriptors", [](const std::function<void()>& change) {
             const auto limit = ProcessLimit::noDescriptors();
             change();
         }},
    };
}
