#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The bytes of the service's replies. Every reply closes its connection and allows any origin.
namespace kestrune::HttpReply {

// The sentence of every failure that is not the service's own error.
inline constexpr std::string_view couldNotFinish = "Kestrune couldn't finish that.";

// "OK", "No Content", "Unauthorized", "Not Found", and "Error" for every other status.
std::string_view reason(int status);
// The status line, the content type, the length, the cross-origin headers and "Connection: close",
// a blank line, then the body.
std::string httpBytes(int status, std::string_view type, std::string_view body);
// A compact JSON reply ("application/json"); text that is not UTF-8 is sent as U+FFFD.
std::string http(int status, const nlohmann::json& table);
// The reply of a failed route, for the error in flight: a ServiceError gives its status and
// {"error": its sentence}; anything else 500 and couldNotFinish. A null pointer reads as the latter.
std::string failure(const std::exception_ptr& error);
// The status line and headers of a reply without its body, as a HEAD request is answered.
std::string headersOnly(std::string_view reply);

// The JSON object of a record, to answer as a whole reply. The record's encoding failure passes
// unchanged, and a JSON form that is not an object throws std::logic_error: either way the route
// answers its failure reply, never a success with something else in it.
template <class Record>
nlohmann::json object(const Record& record) {
    nlohmann::json value = record;
    if (!value.is_object()) throw std::logic_error("A reply's record has no JSON object form.");
    return value;
}

}  // namespace kestrune::HttpReply
