#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one plain-text block every tool call of the model answers with, so the model reads script,
// page and browser results the same way: "status: ok" or "status: error", then "output: …",
// "error: …" and "state:" sections when they have something to say.
namespace kestrune::Runtime {

// The block's lines joined by line feeds, with none at the end. An output or error longer than
// 6,000 user-perceived characters keeps its first 6,000 and "…"; the state is never cut; an empty
// text (or an absent state) gives no line. Texts go in as they are, line feeds included.
std::string report(bool ok, std::string_view output, std::string_view error, std::optional<std::string_view> state = std::nullopt);

// Whether the block is an error block: the text begins with "status: error".
bool failed(std::string_view result);

}  // namespace kestrune::Runtime
