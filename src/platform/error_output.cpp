/*
 * Sends what a short write left over, repeats a call that a signal interrupted, and drops the rest
 * on any other failure.
 */
#include "platform/error_output.h"

#include <unistd.h>

#include <cerrno>

namespace kestrune {

void ErrorOutput::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere left to report it
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace kestrune
