/*
 * Puts the free functions of the engine, the bench and the lab behind one object that adds what
 * they cannot know: the folder, the clock, the calendar and two probes of the system. Calls about
 * stored learning pass their folder through in() first, while those that judge a request's wording
 * hand on the text alone. The two private probes serve both interfaceAvailable() and the
 * surroundings that study() builds, so a test injected at construction changes both alike.
 */
#include "core/learning/live_learning.h"

#include "core/access/script_dictionary.h"
#include "core/learning/bench.h"
#include "core/learning/compatibility_lab.h"
#include "core/learning/learned_hints.h"
#include "core/learning/learning_report.h"
#include "core/learning/learning_rules.h"
#include "core/learning/study.h"
#include "platform/accessibility_host.h"
#include "platform/application_hosts.h"
#include "platform/text.h"

#include <utility>

namespace kestrune {

// An empty `dictionary` or `trusted` is stored empty and marks the fallback, which is chosen at
// each call and not here.
LiveLearning::LiveLearning(const ApplicationHosts& hosts, Clock& clock, DictionaryTest dictionary, TrustCheck trusted,
                           LocalCalendar calendar, Folder folder)
    : hosts_(hosts),
      clock_(clock),
      dictionary_(std::move(dictionary)),
      trusted_(std::move(trusted)),
      calendar_(std::move(calendar)),
      folder_(std::move(folder)) {}

LiveLearning::Folder LiveLearning::in(const Folder& directory) const {
    // The test is whether a folder was given, not what it holds. With neither folder set, none
    // goes on to the engine.
    return directory ? directory : folder_;
}

bool LiveLearning::interfaceAvailable(std::string_view bundleID, std::string_view rung) const {
    // Only these two rungs have a probe, and just the one asked about is run. An unknown or empty
    // rung counts as open.
    if (Text::equivalent(rung, "scripting")) return hasDictionary(bundleID);
    if (Text::equivalent(rung, "accessibility")) return trusted();
    return true;
}

std::string LiveLearning::summary(const Folder& directory) const {
    return LearningEngine::summary(in(directory), clock_, calendar_);
}

bool LiveLearning::hasDictionary(std::string_view bundleID) const {
    // An injected test replaces the host lookup, so its false is final. It is checked for
    // emptiness first because calling an empty std::function throws.
    return dictionary_ ? dictionary_(bundleID) : SoftwareBrief::hasDictionary(bundleID, hosts_.workspace, hosts_.processes);
}

bool LiveLearning::trusted() const {
    return trusted_ ? trusted_() : hosts_.accessibility.trusted();
}

void LiveLearning::study(const FinishedTask& task, const Folder& directory, const InterfaceTest& interfaceAvailable) {
    // The lambdas capture `this` and are held by a local, so they serve this call. The engine asks
    // the first two before it takes the folder's lock, but hands the interface test on while
    // holding it. A caller's own test must therefore not call operations that take that lock, such
    // as stage().
    const LearningEngine::Surroundings surroundings{
        .dictionary = [this](std::string_view bundleID) { return hasDictionary(bundleID); },
        .trusted = [this] { return trusted(); },
        .interfaceAvailable = interfaceAvailable ? interfaceAvailable
                                                 : InterfaceTest([this](std::string_view bundleID, std::string_view rung) {
                                                       return this->interfaceAvailable(bundleID, rung);
                                                   }),
        .clock = clock_,
    };
    LearningEngine::study(task, in(directory), surroundings);
}

bool LiveLearning::looksLikeCorrection(std::string_view request) {
    return LearningEngine::looksLikeCorrection(request);
}

void LiveLearning::noteCorrection(std::string_view bundleID, const Folder& directory) {
    LearningEngine::noteCorrection(bundleID, in(directory));
}

std::string LiveLearning::stage(std::string_view bundleID, std::string_view operation, const Folder& directory) {
    return LearningEngine::stage(bundleID, operation, in(directory));
}

bool LiveLearning::ambiguous(std::string_view request) {
    return Bench::ambiguous(request);
}

bool LiveLearning::crosses(std::string_view request) {
    return Bench::crosses(request);
}

bool LiveLearning::authored(std::string_view request) {
    return Bench::authored(request);
}

bool LiveLearning::compound(std::string_view request) {
    return Bench::compound(request);
}

std::string LiveLearning::classify(std::string_view prompt, std::string_view appName, std::string_view bundleID, bool familiar,
                                   bool promoted, bool encountered) {
    // The three flags are parameters that hide the methods of the same names, so nothing is looked
    // up here and the caller finds them beforehand. All are plain bools, so swapping two still
    // compiles.
    return Bench::classify(prompt, appName, bundleID, familiar, promoted, encountered);
}

bool LiveLearning::knows(std::string_view bundleID) {
    return CompatibilityLab::knows(bundleID);
}

void LiveLearning::noteUndo(std::string_view bundleID, const Folder& directory) {
    LearningEngine::noteUndo(bundleID, in(directory));
}

std::optional<std::string> LiveLearning::familiar(std::string_view bundleID, std::string_view operation, const Folder& directory) {
    return LearningEngine::familiar(bundleID, operation, in(directory));
}

std::optional<std::string> LiveLearning::brief(std::string_view bundleID, std::string_view operation, const Folder& directory) {
    return LearningEngine::brief(bundleID, operation, in(directory));
}

bool LiveLearning::promoted(std::string_view bundleID, std::string_view operation, const Folder& directory) {
    return LearningEngine::promoted(bundleID, operation, in(directory));
}

bool LiveLearning::encountered(std::string_view bundleID, const Folder& directory) {
    return LearningEngine::encountered(bundleID, in(directory));
}

std::optional<std::string> LiveLearning::winning(std::string_view bundleID, std::string_view objective, const Folder& directory) {
    return LearningEngine::winning(bundleID, objective, in(directory));
}

}  // namespace kestrune
