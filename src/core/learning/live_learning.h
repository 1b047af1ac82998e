#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/planning/tool_loop/learning.h"
#include "platform/local_calendar.h"

namespace kestrune {

class Clock;
struct ApplicationHosts;

// The learning engine, the difficulty bench and the compatibility lab as the session and the model
// tool loop ask them. The engine's state is its files and their folder's lock
// (core/learning/learning_files.h); this object only holds what the engine looks at outside them.
class LiveLearning final : public Learning {
public:
    // Whether the application has a scripting dictionary.
    using DictionaryTest = std::function<bool(std::string_view bundleID)>;
    // Whether this process is trusted for Accessibility; never asks the user.
    using TrustCheck = std::function<bool()>;

    // The owner keeps `hosts` and `clock` alive while the object is used. Without a dictionary
    // test the application's dictionary is read (and cached for the life of the process); without
    // a trust check the Accessibility host is asked. The calendar tells the report's days. The
    // folder is the one every operation called without a folder uses (none: the engine's default).
    LiveLearning(const ApplicationHosts& hosts, Clock& clock, DictionaryTest dictionary = {}, TrustCheck trusted = {},
                 LocalCalendar calendar = LocalCalendar::current(), Folder folder = std::nullopt);

    // The test a study uses when its caller gives none: "scripting" is open when the application
    // has a scripting dictionary, "accessibility" when this process is trusted, any other rung
    // always. It never calls the engine, so it may run under the engine's lock.
    bool interfaceAvailable(std::string_view bundleID, std::string_view rung) const;
    // The evaluation report over every studied task and the last 30 days, for the desktop side
    // (core/learning/learning_report.h); never throws.
    std::string summary(const Folder& directory) const;

    bool looksLikeCorrection(std::string_view request) override;
    void noteCorrection(std::string_view bundleID, const Folder& directory) override;
    std::string stage(std::string_view bundleID, std::string_view operation, const Folder& directory) override;
    void noteUndo(std::string_view bundleID, const Folder& directory) override;
    std::optional<std::string> familiar(std::string_view bundleID, std::string_view operation, const Folder& directory) override;
    std::optional<std::string> brief(std::string_view bundleID, std::string_view operation, const Folder& directory) override;
    bool promoted(std::string_view bundleID, std::string_view operation, const Folder& directory) override;
    bool encountered(std::string_view bundleID, const Folder& directory) override;
    std::optional<std::string> winning(std::string_view bundleID, std::string_view objective, const Folder& directory) override;
    void study(const FinishedTask& task, const Folder& directory, const InterfaceTest& interfaceAvailable) override;

    bool ambiguous(std::string_view request) override;
    bool crosses(std::string_view request) override;
    bool authored(std::string_view request) override;
    bool compound(std::string_view request) override;
    std::string classify(std::string_view prompt, std::string_view appName, std::string_view bundleID, bool familiar, bool promoted,
                         bool encountered) override;

    bool knows(std::string_view bundleID) override;

private:
    bool hasDictionary(std::string_view bundleID) const;
    bool trusted() const;                           // never asks the user
    Folder in(const Folder& directory) const;       // the given folder, else the object's own

    const ApplicationHosts& hosts_;
    Clock& clock_;                                  // when a studied task ends
    const DictionaryTest dictionary_;               // empty: the application's own dictionary
    const TrustCheck trusted_;                      // empty: the Accessibility host
    const LocalCalendar calendar_;                  // which day a stamp falls on
    const Folder folder_;                           // the folder of calls that name none
};

}  // namespace kestrune
