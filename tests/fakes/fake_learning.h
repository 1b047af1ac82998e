#pragma once

#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/planning/tool_loop/learning.h"

namespace kestrune {

// Learning that answers what the test set and records what it was asked and told. Set the answers
// before handing the fake over; it may then be called from any thread. Unset answers are those of
// an engine that knows nothing: stage "none", no route, hint or intent, every test false, class "P2".
class FakeLearning final : public Learning {
public:
    using Key = std::pair<std::string, std::string>;  // (bundle identifier, operation or objective)

    struct Answers {
        std::map<Key, std::string> stages;          // by (bundle identifier, operation)
        std::map<Key, std::string> familiar;        // by (bundle identifier, operation)
        std::map<Key, std::string> briefs;          // by (bundle identifier, operation)
        std::map<Key, std::string> winning;         // by (bundle identifier, objective)
        std::set<Key> promoted;                     // (bundle identifier, operation)
        std::set<std::string> encountered;          // bundle identifiers
        std::set<std::string> corrections;          // requests that read as corrections
        std::set<std::string> ambiguous, crossing, authored, compound;  // requests
        std::map<std::string, std::string> classes; // by request
        std::set<std::string> known;                // bundle identifiers the lab surveyed
    };
    Answers answers;

    // One question or note, as it came: the operation's name, its texts in order, and the folder.
    struct Call {
        std::string name;
        std::vector<std::string> arguments;
        Folder directory;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    std::vector<FinishedTask> studies() const {
        std::lock_guard guard(lock_);
        return studies_;
    }

    bool looksLikeCorrection(std::string_view request) override {
        note("looksLikeCorrection", {request});
        return holds(answers.corrections, request);
    }
    void noteCorrection(std::string_view bundleID, const Folder& directory) override {
        note("noteCorrection", {bundleID}, directory);
    }
    std::string stage(std::string_view bundleID, std::string_view operation, const Folder& directory) override {
        note("stage", {bundleID, operation}, directory);
        return find(answers.stages, bundleID, operation).value_or("none");
    }
    void noteUndo(std::string_view bundleID, const Folder& directory) override { note("noteUndo", {bundleID}, directory); }
    std::optional<std::string> familiar(std::string_view bundleID, std::string_view operation, const Folder& directory) override {
        note("familiar", {bundleID, operation}, directory);
        return find(answers.familiar, bundleID, operation);
    }
    std::optional<std::string> brief(std::string_view bundleID, std::string_view operation, const Folder& directory) override {
        note("brief", {bundleID, operation}, directory);
        return find(answers.briefs, bundleID, operation);
    }
    bool promoted(std::string_view bundleID, std::string_view operation, const Folder& directory) override {
        note("promoted", {bundleID, operation}, directory);
        return answers.promoted.contains(Key(bundleID, operation));
    }
    bool encountered(std::string_view bundleID, const Folder& directory) override {
        note("encountered", {bundleID}, directory);
        return holds(answers.encountered, bundleID);
    }
    std::optional<std::string> winning(std::string_view bundleID, std::string_view objective, const Folder& directory) override {
        note("winning", {bundleID, objective}, directory);
        return find(answers.winning, bundleID, objective);
    }
    void study(const FinishedTask& task, const Folder& directory, const InterfaceTest& interfaceAvailable) override {
        note("study", {task.operation, interfaceAvailable ? "test given" : "default test"}, directory);
        std::lock_guard guard(lock_);
        studies_.push_back(task);
    }

    bool ambiguous(std::string_view request) override {
        note("ambiguous", {request});
        return holds(answers.ambiguous, request);
    }
    bool crosses(std::string_view request) override {
        note("crosses", {request});
        return holds(answers.crossing, request);
    }
    bool authored(std::string_view request) override {
        note("authored", {request});
        return holds(answers.authored, request);
    }
    bool compound(std::string_view request) override {
        note("compound", {request});
        return holds(answers.compound, request);
    }
    std::string classify(std::string_view prompt, std::string_view appName, std::string_view bundleID, bool familiar, bool promoted,
                         bool encountered) override {
        note("classify", {prompt, appName, bundleID, familiar ? "familiar" : "-", promoted ? "promoted" : "-",
                          encountered ? "encountered" : "-"});
        const auto found = answers.classes.find(std::string(prompt));
        return found == answers.classes.end() ? "P2" : found->second;
    }
    bool knows(std::string_view bundleID) override {
        note("knows", {bundleID});
        return holds(answers.known, bundleID);
    }

private:
    void note(std::string name, std::initializer_list<std::string_view> arguments, const Folder& directory = std::nullopt) {
        std::lock_guard guard(lock_);
        calls_.push_back(Call{std::move(name), std::vector<std::string>(arguments.begin(), arguments.end()), directory});
    }
    static bool holds(const std::set<std::string>& set, std::string_view value) { return set.contains(std::string(value)); }
    static std::optional<std::string> find(const std::map<Key, std::string>& map, std::string_view first, std::string_view second) {
        const auto found = map.find(Key(first, second));
        if (found == map.end()) return std::nullopt;
        return found->second;
    }

    mutable std::mutex lock_;                       // guards calls_ and studies_
    std::vector<Call> calls_;
    std::vector<FinishedTask> studies_;
};

}  // namespace kestrune
