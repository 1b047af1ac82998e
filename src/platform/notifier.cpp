#include "platform/notifier.h"

#include <utility>

namespace kestrune {

NotificationCentre& NotificationCentre::shared() {
    static NotificationCentre centre;
    return centre;
}

void NotificationCentre::observe(std::string name, Observer observer) {
    const std::lock_guard guard(lock_);
    observers_[std::move(name)].push_back(std::move(observer));
}

void NotificationCentre::post(std::string_view name) {
    std::vector<Observer> called;
    {
        // A copy, so that an observer may post or observe in turn without deadlocking.
        const std::lock_guard guard(lock_);
        const auto found = observers_.find(name);
        if (found == observers_.end()) return;
        called = found->second;
    }
    for (const auto& observer : called) observer();
}

}  // namespace kestrune
