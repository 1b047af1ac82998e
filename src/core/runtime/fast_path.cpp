/*
 * Times the phases of a task, decides when a task may skip work, and turns the recorded paces into
 * text. The measuring and deciding functions work on their arguments and the clock alone; the
 * report reads "paces.json" anew on each call. It hands the newest record to the waterfall and all
 * records to the median of each kind, and both write their times through the same span. A negative
 * phase means throughout that the phase did not run.
 */
#include "core/runtime/fast_path.h"

#include "core/model/json_fields.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

namespace kestrune {

namespace {

constexpr std::array<std::string_view, 6> layoutWords{"align", "margin", "where", "position", "column", "overlap"};

std::int64_t total(const TaskPace& pace) {
    std::int64_t sum = 0;
    // A phase that did not run must not shorten the sum: 200, -1, 900 and 300 give 1400, not 1399.
    for (const auto phase : {pace.intentMs, pace.captureMs, pace.modelMs, pace.actMs})
        if (phase >= 0) sum += phase;
    return sum;
}

// The paces in "paces.json" of the folder, oldest first; empty when the file is missing or any
// part of it does not decode.
std::vector<TaskPace> readPaces(const std::filesystem::path& directory) {
    const auto text = Files::read(directory / "paces.json");
    if (!text) return {};
    const auto json = JsonText::parse(*text);
    if (!json || !json->is_array()) return {};
    std::vector<TaskPace> paces;
    try {
        for (const auto& element : *json) paces.push_back(JsonFields::decode<TaskPace>(element));
    } catch (const KestruneError&) {
        // One record that does not decode makes the whole file unreadable, and an unreadable file
        // reads as no paces at all.
        return {};
    }
    return paces;
}

}  // namespace

std::int64_t FastPath::milliseconds(std::chrono::system_clock::time_point start, Clock& clock) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
    // The system clock can be set back during a phase; a negative result would then read as "not
    // run".
    return std::max<std::int64_t>(elapsed, 0);
}

bool FastPath::wantsLayout(bool learned, bool hasScript, bool hasControls, std::string_view prompt) {
    // Tested before the script, so a learned task goes without the sketch even when it has no
    // script.
    if (learned || hasControls) return false;
    if (!hasScript) return true;
    return std::ranges::any_of(layoutWords, [&](std::string_view word) { return Text::mentions(prompt, word); });
}

bool FastPath::finishAfterChange(bool learned, bool mutated, bool failed) { return learned && mutated && !failed; }

std::string FastPath::span(std::int64_t milliseconds) {
    if (milliseconds < 0) return "not run";
    if (milliseconds < 1000) return std::to_string(milliseconds) + " ms";
    // to_chars with a precision is printf's "%.1f" in the C locale, whatever the process locale is.
    char buffer[32];
    // The largest value gives 16 digits, a point and one decimal, which fits the buffer. Rounding
    // can reach the next second: 1999 becomes "2.0 s".
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(milliseconds) / 1000.0, std::chars_format::fixed, 1);
    return std::string(buffer, written.ptr) + " s";
}

std::string FastPath::waterfall(const TaskPace& pace) {
    return Text::join({pace.kind, "intent " + span(pace.intentMs), "capture " + span(pace.captureMs), "model " + span(pace.modelMs),
                       "act " + span(pace.actMs), "model calls " + std::to_string(pace.modelCalls),
                       "screenshots " + std::to_string(pace.screenshots), "resumes " + std::to_string(pace.resumes)},
                      "\n");
}

std::string FastPath::pace(const std::vector<TaskPace>& paces, std::string_view kind) {
    std::vector<std::int64_t> totals;
    for (const auto& one : paces)
        if (one.kind == kind) totals.push_back(total(one));
    if (totals.empty()) return "No " + std::string(kind) + " task yet.";
    std::ranges::sort(totals);
    // Totals of 400, 900, 1200 and 3000 pick index 2, so "1.2 s". The early return for no totals
    // keeps the index in range.
    return span(totals[totals.size() / 2]);
}

std::string FastPath::report(const std::filesystem::path& directory) {
    const auto paces = readPaces(directory);
    // The records are oldest first, so the last one is the newest task.
    return Text::join({"Last task", paces.empty() ? std::string("No timed task yet.") : waterfall(paces.back()), "", "Novel pace",
                       pace(paces, "novel"), "", "Adapted pace", pace(paces, "adapted"), "", "Compiled pace", pace(paces, "compiled"),
                       "", "Target", "Known under 1 s. Adapted under 3 s. A simple new task under 5 s."},
                      "\n");
}

}  // namespace kestrune
