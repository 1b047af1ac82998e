#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/cloud_call.h"
#include "core/model/cloud_result.h"
#include "core/model/host_context.h"
#include "service/providers/conversation.h"
#include "service/providers/mind.h"

namespace kestrune {

// One running task: the conversation with the model and how its rounds are steered. Kept in
// memory only, from the start of the task until it is finished.
struct TaskRecord {
    std::string email;          // the account that started the task; only it may go on with it
    Conversation conversation;  // the conversation so far, oldest turn first
    // The system text and the declarations of the task's rounds, built for the context and the
    // steering as they are now (none before the first round, and after either changes), and what
    // of them and of the conversation the outbound policy has masked: kept from round to round, so
    // that each is built and masked once.
    std::optional<std::pair<std::string, nlohmann::json>> instructions;
    Round::Masked masked;
    std::optional<RoundWire> written;  // the conversation and instructions as last sent, on the round's wire
    bool nudged = false;        // the no-call nudge has been given
    int rounds = 0;             // model rounds answered so far, nudge rounds included
    bool hurried = false;       // the reads-only nudge has been given
    bool fast = false;          // the model goes straight to the change
    bool controls = false;      // the request lists named controls, and nothing else may act
    std::string model;          // as route() answered it
    std::string vendor;         // as route() answered it
    HostContext context;        // the front application as the client last reported it
    bool pixels = true;         // images of tool results may reach the model
    std::string chatgptToken;   // the user's ChatGPT access token, possibly empty
    std::chrono::system_clock::time_point touched;  // the last start, resume or stored round
};

// The rules of a task's rounds that need no state: how a request is routed and steered, how the
// model's answer reads, and what each turn adds to the conversation. Never throws unless said.
namespace TaskRounds {

inline constexpr int roundLimit = 40;
inline constexpr std::size_t promptLimit = 100'000;       // characters of the request text
// A task no client has gone on with for this long is dropped as if finished: its client is gone,
// and without the cut the conversations of abandoned tasks would pile up in memory.
inline constexpr auto untouchedLimit = std::chrono::hours(24);
inline constexpr std::size_t noteLimit = 8'000;           // characters
inline constexpr std::size_t pageLimit = 12'000;          // characters
inline constexpr std::size_t resultLimit = 6'000;         // characters of one tool result
inline constexpr std::size_t imageLimit = 1'499'999;      // characters of one Base64 tool image

inline constexpr std::string_view controlsNudge =
    "Press or type one control from the list. If none can do it, call done and name the one step.";
inline constexpr std::string_view dictionaryNudge =
    "The dictionary slice in the request is the path, when one is there. One script sets that property. The task ends "
    "when the script succeeds. If the application cannot set it, call done and say so. Look up a word only when no slice "
    "names the property.";
inline constexpr std::string_view readsOnlyNudge =
    "That was the path. One script sets the property. The task ends when the script succeeds. If the application cannot "
    "set it, call done and say so. Do not look anything else up, and do not delete or switch the theme to force it.";

struct Route {
    std::string vendor;  // "gemini", "openai", "anthropic" or "chatgpt"
    std::string model;   // trimmed, its case kept
};
// The task's vendor and model. The vendor is trimmed and lower-cased; empty and "ondevice" run
// on "gemini". ServiceError (400) for any other vendor: the title of the engine of that vendor and
// " isn't connected.", or "That model isn't connected." when no engine has it.
Route route(std::string_view vendor, std::string_view model);

struct Steering {
    bool fast = false;
    bool controls = false;
};
// The markers of the note as the client sent it (before any cut): "Controls for this request:"
// sets both; "Learned procedure:" sets fast; "Dictionary for this request:" and "Linked material:"
// set fast unless the request is strong.
Steering steering(std::string_view note, bool strong);

// The conversation's first turn: a user turn of the opening message of the request, the note cut
// at noteLimit and the page text cut at pageLimit.
MindTurn opening(std::string_view prompt, std::string_view note, std::string_view page);

// The function calls among the parts, in order, their arguments read by arguments().
std::vector<CloudCall> calls(const std::vector<MindPart>& parts);
// The arguments as texts: a text unchanged, a number in decimal (an integral one without a
// fraction), true and false as "1" and "0"; arrays, objects and null are left out.
std::map<std::string, std::string> arguments(const nlohmann::json& args);
// The texts of the parts that are not thoughts, joined by line feeds and trimmed.
std::string answerText(const std::vector<MindPart>& parts);

// The parts of the user turn that carries tool results back: one function response per result
// (its text cut at resultLimit), each followed by its image when images may pass and it is neither
// empty nor longer than imageLimit; then the reads-only nudge when `hurry` is set.
std::vector<MindPart> resultParts(const std::vector<CloudResult>& results, bool pixels, bool hurry);
// Whether there are results and every one is of a tool that only reads.
bool readsOnly(const std::vector<CloudResult>& results);

}  // namespace TaskRounds

}  // namespace kestrune
