#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>

// While it lives, the process may open at most `spare` descriptors more (none by default): the
// soft limit of open files is lowered to the lowest free descriptor number plus `spare`, and put
// back when it goes. Descriptors open already stay usable.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t spare = 0) {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) throw std::runtime_error("getrlimit");
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (probe < 0) throw std::runtime_error("no descriptor to probe with");
        ::close(probe);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(probe) + spare;
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("setrlimit");
    }
    ~DescriptorLimit() { lift(); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    // Puts the limit back before the object goes.
    void lift() { (void)::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};
