#pragma once

#include <compare>
#include <optional>
#include <string>
#include <utility>

namespace kestrune {

// The application an automation check is about: one running process by its identifier, else the
// application by its bundle identifier. Exactly one of the two is set.
struct AutomationTarget {
    std::optional<int> pid;
    std::string bundleID;

    static AutomationTarget process(int pid) { return {pid, {}}; }
    static AutomationTarget application(std::string bundleID) { return {std::nullopt, std::move(bundleID)}; }
    auto operator<=>(const AutomationTarget&) const = default;
};

// Where the user stands on letting this process send Apple events to an application.
enum class AutomationConsent {
    granted,
    undecided,  // the system would need to ask the user (error -1744)
    refused,    // the user said no earlier (error -1743); only System Settings can change it
    failed,     // any other answer of the check
};

// The system's automation permission check, always for the whole target application (every event
// class and event ID).
class PermissionHost {
public:
    virtual ~PermissionHost() = default;
    // Checks the permission; with `askUser`, a permission still undecided makes the system ask the
    // user, and the answer is what the user chose. Blocks while the question is shown.
    virtual AutomationConsent check(const AutomationTarget& target, bool askUser) = 0;
};

// Linux has no Apple events to permit: every application is refused and nobody is asked.
class SystemPermissionHost final : public PermissionHost {
public:
    AutomationConsent check(const AutomationTarget& target, bool askUser) override;
};

}  // namespace kestrune
