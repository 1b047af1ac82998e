#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

// A function the model calls, with its arguments.
struct FunctionCall {
    std::string name;
    nlohmann::json args = nlohmann::json::object();  // always an object
    bool operator==(const FunctionCall&) const = default;
};

// What a tool gave back for one call.
struct FunctionResponse {
    std::string name;
    std::string result;
    bool operator==(const FunctionResponse&) const = default;
};

// A picture that goes to the model: its type and its Base64 bytes.
struct InlineImage {
    std::string mimeType = "image/jpeg";
    std::string data;
    bool operator==(const InlineImage&) const = default;
};

// One part of a turn: a text, a call, a response or an image. The service writes each kind in
// one form of the Gemini API's ({"text"}, {"functionCall": {"name", "args"}}, {"functionResponse":
// {"name", "response": {"result"}}}, {"inlineData": {"mimeType", "data"}}). A part in any other
// form, such as a model's thought or a text with its thought signature, is read leniently into
// the fields below, a member of another kind reading as absent, and is also kept as it came in
// `original`: the Gemini API wants its own parts back unchanged, the signatures included.
struct MindPart {
    std::optional<std::string> text;
    bool thought = false;                       // the text is the model's thinking, never shown
    std::optional<FunctionCall> call;           // present when "functionCall" has a text "name"
    std::optional<FunctionResponse> response;   // present when "functionResponse" is an object
    std::optional<InlineImage> image;           // present when "inlineData" is an object
    nlohmann::json original;                    // null for a part in one of the service's forms

    static MindPart ofText(std::string text);
    static MindPart ofCall(std::string name, nlohmann::json args);
    static MindPart ofResponse(std::string name, std::string result);
    static MindPart ofImage(std::string data);      // a JPEG
    bool operator==(const MindPart&) const = default;
};

// One turn of the conversation. A turn that is not exactly {"role", "parts"} with a text role and
// parts that are all objects is read leniently (no role reads as "", parts that are no objects
// are skipped) and kept as it came in `original`, for the same reason as a part.
struct MindTurn {
    std::string role;                           // "user" or "model"
    std::vector<MindPart> parts;
    nlohmann::json original;                    // null for a turn in the service's form

    bool operator==(const MindTurn&) const = default;
};

// A task's conversation with the model, oldest turn first.
using Conversation = std::vector<MindTurn>;

// The Gemini API's form, byte for byte as read: a part or turn with an original writes it.
void to_json(nlohmann::json& out, const MindPart& value);
void to_json(nlohmann::json& out, const MindTurn& value);
// The size of a turn's compact JSON (JsonText::dump), counted without writing it, so an image's
// bytes are scanned once and never copied; and that of a conversation of `turns` turns whose
// sizes add up to `turnsSize`.
std::size_t dumpedSize(const MindTurn& turn);
std::size_t conversationSize(std::size_t turns, std::size_t turnsSize);
// Appends the turn's compact JSON, the bytes of JsonText::dump of its JSON form, written straight
// from the turn, so no text is copied into a JSON value on the way.
void appendJson(std::string& out, const MindTurn& turn);
// Any JSON object reads, leniently as said above; KestruneError for anything that is no object.
void from_json(const nlohmann::json& in, MindPart& value);
void from_json(const nlohmann::json& in, MindTurn& value);

}  // namespace kestrune
