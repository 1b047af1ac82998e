#pragma once

#include <string_view>

// Lines on standard error that whoever runs the program must see: the service's banner, and the
// one line of a failure that nothing else reports (the service cannot start, a change or a
// setting could not be saved).
namespace kestrune::ErrorOutput {

// Writes the text to standard error unbuffered and in one piece, so that a reader never sees it
// torn or mixed with another thread's line. A failed write is dropped; never throws.
void write(std::string_view text);

}  // namespace kestrune::ErrorOutput
