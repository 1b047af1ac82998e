#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/learning/learning_records.h"

namespace kestrune {

// One of the difficulty bench's prepared tasks. Never encoded.
struct BenchTask {
    std::string difficulty;                         // the class its authors gave it, "P0" to "P6"
    std::string application;                        // the application it is meant for, as a display word
    std::string request;                            // exactly as a user would type it
    bool operator==(const BenchTask&) const = default;
};

// The difficulty bench: grades a request "P0" (a promoted skill does it) to "P6" (too vague to act
// on), tells the prepared requests from the user's own, and describes an application's make-up
// for the study. Every operation is a pure function of its arguments and of fixed tables (these,
// the host-kind rule and the compatibility lab's); none reads a file, takes a lock or throws, and
// any may run on any thread. Words compare as exact, case-sensitive substrings ("word" occurs in
// "password"); callers that want letter case ignored lower-case the request first, as classify does.
namespace Bench {

// The 13 prepared tasks in their fixed order: built once on first use and never changed. Their
// classes are the authors' and are not what classify answers for every one of them.
const std::vector<BenchTask>& tasks();

// The class of a request, "P0" to "P6", from its lower-cased words, the front application's host
// kind and the three flags of what the learning engine knows of the task. An empty request is
// never vague, cross-application or compound, so the flags and the host kind decide it.
std::string classify(std::string_view prompt, std::string_view appName, std::string_view bundleID, bool familiar, bool promoted,
                     bool encountered);
// Whether the request, once lower-cased and its white space made single spaces, is one of the
// bench's or the compatibility lab's prepared requests; never for an empty or blank one.
bool authored(std::string_view request);
// The application's genome: its rendering from the compatibility lab's matrix (identifier letter
// case ignored) or else its host kind, and the ways of observing and controlling it that the three
// flags open. Any texts, the empty ones included, give a genome.
ApplicationGenome genome(std::string_view appName, std::string_view bundleID, bool dictionary, bool accessibility, bool hasDocument);

// Whether the text holds a vague phrase ("feels wrong", "get this ready", …), or is one of the
// whole vague requests ("clean this up", "clean up", "check this") once white space and then
// punctuation are trimmed from its ends.
bool ambiguous(std::string_view text);
// Whether the text names more than one application the bench knows, or holds "folder",
// "presentation" and "export" together.
bool crosses(std::string_view text);
// Whether the text holds a compound-work word ("prepare", "reconcile", "production", …).
bool compound(std::string_view text);
// The text lower-cased with its runs of white space and line breaks made one space and its ends
// trimmed; punctuation stays. Empty for a blank text.
std::string normalized(std::string_view text);

}  // namespace Bench

}  // namespace kestrune
