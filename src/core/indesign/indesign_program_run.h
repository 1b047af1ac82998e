#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/indesign/indesign_program_model.h"
#include "core/indesign/indesign_program_parse.h"

// The interpreter of layout programs: it runs a parsed program over a snapshot of the document
// and answers the moves and resizes the program asks for. It never touches the document and never
// alters the snapshot, so every statement sees every item at its old place with its old bounds.
namespace kestrune::InDesignProgram {

// A spread's index in the model, as a name holds it.
struct SpreadIndex {
    std::int64_t index = 0;
    bool operator==(const SpreadIndex&) const = default;
};
// What a name is bound to while a program runs: a number, items in document order, a spread, or
// nothing (the spread after the last one).
using Value = std::variant<double, std::vector<Ref>, SpreadIndex, std::monostate>;

// The variable state of a run.
struct Environment {
    std::map<std::string, Value> values;
    std::vector<Ref> anchors;  // the items of the latest "find" binding
    bool operator==(const Environment&) const = default;
};

// One move or resize the program asks for. A move keeps the bounds; a resize keeps the page.
struct Change {
    std::int64_t item = 0;      // the page item's InDesign id
    std::int64_t fromPage = 0;  // InDesign page ids: where the item is in the snapshot,
    std::int64_t toPage = 0;    // and where it is to be
    double top = 0;             // the bounds in the snapshot
    double left = 0;
    double bottom = 0;
    double right = 0;
    double nextTop = 0;  // the bounds the item is to have
    double nextLeft = 0;
    double nextBottom = 0;
    double nextRight = 0;
    bool operator==(const Change&) const = default;
};
void to_json(nlohmann::json& out, const Change& change);
void from_json(const nlohmann::json& in, Change& change);  // KestruneError on a missing or mistyped key: all are required

// How much one run may do. Nested loops multiply and every change must fit the script that applies
// it within its time-out, so a program past either bound fails instead of running on.
inline constexpr std::int64_t mostLoopIterations = 1'000'000;
inline constexpr std::size_t mostChanges = 100'000;

// Runs the statements with `env` (read and updated in place), the spread scope (none at the top
// level) and the current item (none at the top level), and answers the changes in the order the
// statements made them. Fails with "Can't test “…”." for a condition it cannot read, and with "The
// program runs too long." or "The program makes too many changes." past the bounds above; an
// unbound or mistyped name never fails. Never throws but for memory.
Outcome<std::vector<Change>> run(const Body& statements, const Model& model, Environment& env,
                                 std::optional<std::int64_t> spread, std::optional<Ref> item);
// The references a loop of `kind` visits in the spreads in scope (the scope's spread alone, or
// every spread), in spread, page and item order; none for an unknown kind or a scope past the end.
std::vector<Ref> loopRefs(std::string_view kind, const Model& model, std::optional<std::int64_t> spread);
// Whether the item satisfies the predicate (compared in lower case); false for one it cannot read.
bool matches(const Model::Item& item, std::string_view pred);
// The condition of an "if" with the current item, reading only the environment's values. Fails
// with "Can't test “…”." (the condition as given) when the text is no condition.
Outcome<bool> condition(std::string_view text, const Model& model, const Environment& env, std::optional<Ref> item);
// The word count of the facing pages of `spread`: the most words on a page that holds none of the
// anchors (on any page when none lies in the spread); 0 for a spread of fewer than two pages.
std::int64_t oppositeWords(std::int64_t spread, const std::vector<Ref>& anchors, const Model& model);

}  // namespace kestrune::InDesignProgram
