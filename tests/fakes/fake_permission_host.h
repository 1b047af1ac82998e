#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/permission_host.h"

namespace kestrune {

// Automation permissions as the test sets them; a target never set is undecided, as on a Mac that
// has not asked yet. A check that asks the user about an undecided target records a question and
// settles the target as `userAllows` says. Records every check.
class FakePermissionHost final : public PermissionHost {
public:
    struct Check {
        AutomationTarget target;
        bool askUser = false;
        bool operator==(const Check&) const = default;
    };

    void set(AutomationTarget target, AutomationConsent consent) {
        std::lock_guard guard(lock_);
        standing_[std::move(target)] = consent;
    }
    void answer(bool allows) {
        std::lock_guard guard(lock_);
        userAllows_ = allows;
    }

    AutomationConsent check(const AutomationTarget& target, bool askUser) override {
        std::lock_guard guard(lock_);
        checks_.push_back({target, askUser});
        auto& consent = standing_.try_emplace(target, AutomationConsent::undecided).first->second;
        if (askUser && consent == AutomationConsent::undecided) {
            questions_.push_back(target);
            consent = userAllows_ ? AutomationConsent::granted : AutomationConsent::refused;
        }
        return consent;
    }

    std::vector<Check> checks() const {
        std::lock_guard guard(lock_);
        return checks_;
    }
    // The targets the user was asked about, in order.
    std::vector<AutomationTarget> questions() const {
        std::lock_guard guard(lock_);
        return questions_;
    }

private:
    mutable std::mutex lock_;
    std::map<AutomationTarget, AutomationConsent> standing_;
    bool userAllows_ = true;
    std::vector<Check> checks_;
    std::vector<AutomationTarget> questions_;
};

}  // namespace kestrune
