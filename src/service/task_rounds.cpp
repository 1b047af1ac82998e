/*
 * Turns a client's request, the model's answers and the tool results into the plain values that a
 * task's rounds run on, keeping no state between calls. A new task takes its route, steering and
 * first turn from here. A model answer is then read for calls and, when it has none, for its text,
 * while tool results become the parts of the next user turn.
 */
#include "service/task_rounds.h"

#include "service/service_error.h"
#include "service/providers/vendors.h"
#include "core/planning/tool_loop/prompt.h"
#include "core/planning/tool_loop/tool_specs.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kestrune {

namespace {

// A text of at most `limit` bytes has at most `limit` characters, so only longer ones need the
// character count.
std::string cutAt(std::string_view text, std::size_t limit) {
    return text.size() <= limit ? std::string(text) : Text::cut(text, limit);
}

// An image is measured rather than cut, because Base64 cut short no longer holds the whole
// picture.
bool withinCharacters(std::string_view text, std::size_t limit) {
    return text.size() <= limit || Text::count(text) <= limit;
}

std::string numberText(const nlohmann::json& value) {
    // Tested first because is_number_integer() is true for unsigned values too:
    // 18446744073709551615 read as a signed number would come out as "-1".
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    const double number = value.get<double>();
    // An integral value reads as the integer the model meant ("3", not "3.0").
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
        return std::to_string(static_cast<std::int64_t>(number));
    // Fractions, magnitudes from 1e15 up and non-finite values get here. The shortest form that
    // reads back as the same double fits easily, so 0.1 stays "0.1".
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return error == std::errc{} ? std::string(buffer, end) : std::string();
}

}  // namespace

TaskRounds::Route TaskRounds::route(std::string_view vendor, std::string_view model) {
    auto name = Vendors::named(vendor);
    if (!Vendors::position(name)) throw ServiceError(Vendors::refusal(name), 400);
    return {std::move(name), Text::trim(model)};
}

TaskRounds::Steering TaskRounds::steering(std::string_view note, bool strong) {
    const auto has = [note](std::string_view marker) { return note.find(marker) != std::string_view::npos; };
    const bool controls = has("Controls for this request:");
    // A note with only the dictionary marker is fast for an ordinary request and not for a strong
    // one; adding the controls marker makes it fast in both cases.
    const bool fast = controls || has("Learned procedure:") || (!strong && (has("Dictionary for this request:") || has("Linked material:")));
    return {fast, controls};
}

// The prompt goes in whole, so its length must have been checked against promptLimit before.
MindTurn TaskRounds::opening(std::string_view prompt, std::string_view note, std::string_view page) {
    return MindTurn{"user", {MindPart::ofText(Prompt::opening(prompt, cutAt(note, noteLimit), cutAt(page, pageLimit)))}, {}};
}

std::vector<CloudCall> TaskRounds::calls(const std::vector<MindPart>& parts) {
    std::vector<CloudCall> found;
    // The calls are copied, since the caller still stores the same parts in the conversation.
    for (const auto& part : parts)
        if (part.call) found.push_back({part.call->name, arguments(part.call->args)});
    return found;
}

std::map<std::string, std::string> TaskRounds::arguments(const nlohmann::json& args) {
    std::map<std::string, std::string> texts;
    // A call whose arguments are null or an array is still passed on, with no arguments.
    if (!args.is_object()) return texts;
    for (const auto& [key, value] : args.items()) {
        if (value.is_string()) texts.emplace(key, value.get<std::string>());
        else if (value.is_boolean()) texts.emplace(key, value.get<bool>() ? "1" : "0");
        else if (value.is_number()) texts.emplace(key, numberText(value));
    }
    return texts;
}

// An answer of nothing but thoughts comes out empty, which TaskTable::advance reports as a failure
// instead of nudging.
std::string TaskRounds::answerText(const std::vector<MindPart>& parts) {
    std::vector<std::string> texts;
    for (const auto& part : parts)
        if (part.text && !part.thought) texts.push_back(*part.text);
    return Text::trim(Text::join(texts, "\n"));
}

std::vector<MindPart> TaskRounds::resultParts(const std::vector<CloudResult>& results, bool pixels, bool hurry) {
    std::vector<MindPart> parts;
    for (const auto& result : results) {
        parts.push_back(MindPart::ofResponse(result.name, cutAt(result.result, resultLimit)));
        // An image too large for the model, or any image of a local-only task, is left out
        // without notice: the result text still tells the model what happened.
        if (pixels && result.image && !result.image->empty() && withinCharacters(*result.image, imageLimit))
            parts.push_back(MindPart::ofImage(*result.image));
    }
    if (hurry) parts.push_back(MindPart::ofText(std::string(readsOnlyNudge)));
    return parts;
}

bool TaskRounds::readsOnly(const std::vector<CloudResult>& results) {
    // all_of is true for an empty range, so without this a resume with no results would use up the
    // task's single reads-only nudge.
    if (results.empty()) return false;
    // A round of nothing but looks earns the reads-only nudge.
    return std::all_of(results.begin(), results.end(), [](const CloudResult& result) {
        // A name without a spec counts as acting, so one unknown tool among the looks holds the
        // nudge back.
        const auto* tool = ToolSpec::find(result.name);
        return tool && tool->readsOnly;
    });
}

}  // namespace kestrune
