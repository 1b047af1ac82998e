#pragma once

#include <string_view>

// The service's lines on standard error: the banner, and the one line of a failure that the
// operator must see (the service cannot start, or a change could not be saved).
namespace kestrune::ErrorOutput {

// Writes the text to standard error unbuffered and in one piece, so that a reader never sees it
// torn or mixed with another thread's line. A failed write is dropped; never throws.
void write(std::string_view text);

}  // namespace kestrune::ErrorOutput
