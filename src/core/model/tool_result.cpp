#include "core/model/tool_result.h"

#include "platform/text.h"

namespace kestrune {
namespace {

// The model reads every result in full, so a runaway script's output must not crowd out the
// conversation; the state, which the caller builds to a known size, is kept whole.
constexpr std::size_t longestSection = 6000;

}  // namespace

std::string Runtime::report(bool ok, std::string_view output, std::string_view error, std::optional<std::string_view> state) {
    std::string block = ok ? "status: ok" : "status: error";
    if (!output.empty()) block += "\noutput: " + Text::cut(output, longestSection);
    if (!error.empty()) block += "\nerror: " + Text::cut(error, longestSection);
    if (state && !state->empty()) block += "\nstate:\n" + std::string(*state);
    return block;
}

bool Runtime::failed(std::string_view result) {
    return result.starts_with("status: error");
}

}  // namespace kestrune
