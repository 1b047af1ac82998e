#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/host_context.h"
#include "core/planning/tool_loop/learning.h"

namespace kestrune {

// A request compiled into a small structured intent. Its text opens the model's task, and learning
// keeps it with every finished task; it holds only the compiler's fixed vocabulary, never words of
// the request, so it can be stored and compared without leaking what the user typed.
struct IntentIR {
    std::string objective;                          // one lower-case word or snake-case phrase
    std::vector<std::string> constraints;           // rules the change must respect
    std::vector<std::string> checks;                // what to check before changing
    std::vector<std::string> execute;               // the steps, one statement each
    std::vector<std::string> verify;                // what must hold afterwards

    // One line per part present: "OBJECTIVE: ", "CONSTRAINTS: ", "CHECK: ", "EXECUTE: " and
    // "VERIFY: ", joined by line feeds, no final one. Execute statements stand one per line, the
    // later ones without a prefix; the other lists are joined by ", ".
    std::string render() const;
    // 1 plus the entries of all four lists.
    std::int64_t steps() const;

    bool operator==(const IntentIR&) const = default;
};

// Compiles requests by fixed keyword rules, without a model. No state; nothing throws.
namespace IntentCompiler {

// The intent of any text: print preparation, client preparation, a move to a layer, a style
// change, or else the request's operation class.
IntentIR compile(std::string_view request);
// The text that opens the model's task: "INTENT", the intent (the learned winning one once the
// operation is no longer new to the application), then "HUMAN" and the request with its secrets
// masked.
std::string task(Learning& learning, std::string_view prompt, const HostContext& context, const Learning::Folder& directory);

}  // namespace IntentCompiler
}  // namespace kestrune
