#pragma once

#include <optional>
#include <string>
#include <string_view>

// The reply convention of the scripts the adapters send to applications: a reply begins with "OK"
// and then its data, or with "ERR" and then the lines of a sentence for the user. Lines are cut at
// line feeds only; a CR LF pair inside a line stays whole.
namespace kestrune::ScriptReply {

// The reply's lines after the first, empty ones dropped, joined by single spaces: "ERR", a line
// feed and "No document is open." give "No document is open.". Never throws.
std::string message(std::string_view reply);
// The message of a reply that begins with "ERR"; none for any other reply. Never throws.
std::optional<std::string> errorMessage(std::string_view reply);
// The data of a reply: after a leading "OK", without the line breaks at both ends; a reply that
// does not begin with "OK" whole. Never throws.
std::string data(std::string_view reply);

}  // namespace kestrune::ScriptReply
