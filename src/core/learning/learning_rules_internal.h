#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/learning/learning_files.h"
#include "core/learning/learning_records.h"
#include "core/planning/tool_loop/learning.h"
#include "platform/text.h"

// The rules of the learning engine that its own operations and the relation ledger share: what a
// studied success or failure adds to the memories and candidates, the stage counted from traces,
// the shape of an operation's procedure, and how lists and tables are searched. The record rules run only inside an operation that holds the engine's
// lock, which the LockedFolder they take stands for; they never take it themselves.
namespace kestrune::LearningEngine {

// An application the engine is asked about: its bundle identifier trimmed of white space and line
// breaks, and the learning folder.
struct Subject {
    std::string bundleID;
    std::filesystem::path folder;
};
// None when the bundle identifier is blank or no folder can be named: the operation then reads,
// keeps and knows nothing. Resolves the folder without making it.
std::optional<Subject> subject(std::string_view bundleID, const Learning::Folder& directory);

// Whether a record (a trace, a memory or a candidate) is of the application and operation, compared
// as the engine compares every key: canonical equivalence, no case folding, no trimming.
template <class Record>
bool isOf(const Record& record, std::string_view bundleID, std::string_view operation) {
    return Text::equivalent(record.bundleID, bundleID) && Text::equivalent(record.operation, operation);
}

// The statuses of a skill candidate.
inline constexpr std::string_view experimentalStatus = "experimental";
inline constexpr std::string_view promotedStatus = "promoted";
inline constexpr std::string_view discardedStatus = "discarded";

// Whether a verification is the passed one; letter case counts ("Passed" did not pass).
bool passed(std::string_view verification);
// Whether a trace counts as a success: it passed and the user kept it.
bool accepted(const ExecutionTrace& trace);

// Whether the list holds the text, compared as every key.
bool holds(const std::vector<std::string>& texts, std::string_view text);

// The element at position count / 2 of the numbers sorted ascending: the upper middle for an even
// count, so the figure is always one that was actually taken. None for no numbers.
std::optional<std::int64_t> median(std::vector<std::int64_t> numbers);

// The first record of the application in the list, compared as every key; none when there is none.
template <class Record>
Record* firstOf(std::vector<Record>& records, std::string_view bundleID) {
    const auto found = std::ranges::find_if(records, [&](const Record& each) { return Text::equivalent(each.bundleID, bundleID); });
    return found == records.end() ? nullptr : &*found;
}

// The first task memory or candidate of the trace's application, operation and rung; none when
// there is none.
template <class Record>
Record* wayOf(std::vector<Record>& records, const ExecutionTrace& trace) {
    const auto found = std::ranges::find_if(records, [&](const Record& each) {
        return isOf(each, trace.bundleID, trace.operation) && Text::equivalent(each.rung, trace.rung);
    });
    return found == records.end() ? nullptr : &*found;
}

// The rungs that a failure discarded for the operation in the application: passed traces through
// them no longer count for its stage, and no hint names them.
std::vector<std::string> discardedRungs(const std::vector<SkillCandidate>& candidates, std::string_view bundleID, std::string_view operation);

// The text of the row of a table by operation class whose operation is the given one, compared as
// every key; `otherwise` when no row is.
template <std::size_t Rows>
std::string_view byOperation(const std::array<std::pair<std::string_view, std::string_view>, Rows>& rows, std::string_view operation,
                             std::string_view otherwise) {
    const auto row = std::ranges::find_if(rows, [&](const auto& each) { return Text::equivalent(each.first, operation); });
    return row == rows.end() ? otherwise : row->second;
}

// Writes a list that a rule changed. A file that cannot be written stays as it was: learning
// reports no error and loses only what it could not keep, and the caller goes on with its other
// files.
template <class T>
void keep(const LockedFolder& files, std::string_view name, Stored<T>& list) {
    static_cast<void>(files.write(name, list));
}

// The stage of the operation in the application from the traces given: the passed traces the user
// kept, less those through a rung that a discarded candidate of the operation holds. 0 is "none",
// 1 "candidate", 2 "tested", 3 to 5 "verified", 6 or more "trusted".
std::string stageName(std::string_view operation, std::string_view bundleID, const std::vector<ExecutionTrace>& traces,
                      const std::vector<SkillCandidate>& candidates);

// What a remembered procedure of the operation does.
struct ProcedureShape {
    std::string verb;
    std::string object;
    std::string property;
    std::vector<std::string> parameters;
    bool operator==(const ProcedureShape&) const = default;
};
// "STYLE" sets the font style of a text role; any other class is itself as verb and property over
// "objects", with its lower-cased name as the one parameter.
ProcedureShape style(std::string_view operation);

// A passed trace: its rung joins the application's interfaces, its task memory counts one more
// success, and its candidate becomes "promoted" from the third success while `interfaceAvailable`
// answers that the rung is open (asked only then), else "experimental"; a discarded candidate stays
// discarded. Writes "applications.json", "tasks.json" and "candidates.json".
void recordSuccess(const ExecutionTrace& trace, const LockedFolder& files, const Learning::InterfaceTest& interfaceAvailable);
// A failed trace: a failure memory naming "scripting" as the better method when the rung was
// another and `dictionary` answers that scripting is open, the candidate of the rung discarded
// (none is made), and the failure among the application's known issues, once. Writes
// "failures.json", "candidates.json" (only when it held the candidate) and "applications.json".
void recordFailure(const ExecutionTrace& trace, const LockedFolder& files, const Learning::InterfaceTest& dictionary);

}  // namespace kestrune::LearningEngine
