#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

// One model that a ChatGPT account offers: the identifier to send and the name to show.
struct ChatGPTModelChoice {
    std::string slug;
    std::string name;
    bool operator==(const ChatGPTModelChoice&) const = default;
};

// The ChatGPT Responses API as Kestrune speaks it on a user's own access token: the request of one
// model round, the reading of its event-stream answer back into conversation parts, and the
// sentences for its failures. The conversation is the service's own form (turns of "role" and
// "parts" holding "text", "thought", "functionCall", "functionResponse" and "inlineData").
//
// The API names every tool call with a call id and wants each result to carry the id of its call.
// A "functionCall" part may keep the id that the API gave it ("call_id"), and is then sent with
// that id again; a call without one gets "call_<n>", n counting the calls of the whole
// conversation from 1, and results pair with the calls of the model turn before them by position.
namespace ChatGPTWire {

// The request body: "model", "instructions" (the system text), "input", "store" false and
// "stream" true. `contents` is the array of turns and `tools` the array of declarations; malformed
// turns, parts and declarations are skipped or take defaults, so it never throws.
nlohmann::json request(std::string_view system, const nlohmann::json& contents, const nlohmann::json& tools,
                       std::string_view model);

// The parts of a whole answer: an event stream ("data:" lines; every other line is skipped), or
// one plain response object. KestruneError with the code's sentence when the answer reports a
// failure, "ChatGPT didn't finish answering." when no response came, and "ChatGPT stopped before
// the answer finished." when it is incomplete.
nlohmann::json parts(std::string_view stream);
// The text and function-call parts of one response object, in output order; never throws.
nlohmann::json parts(const nlohmann::json& response);

// The sentence for an error code of the API; "ChatGPT didn't answer." for a code it doesn't know.
std::string explain(std::string_view code);
// The sentence for a refused call: the body's error code when it has one, else by the status.
std::string explain(int status, std::string_view body);

// The choices of a model-list reply ("models", else "data"): unlisted and nameless entries are
// left out, the rest kept in order; never throws.
std::vector<ChatGPTModelChoice> modelChoices(const nlohmann::json& reply);

}  // namespace ChatGPTWire
}  // namespace kestrune
