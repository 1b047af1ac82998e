#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Posts a named notification, with no object and no other information, to whoever in this
// process observes that name (the desktop application, which reacts by coming forward).
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void post(std::string_view name) = 0;
};

// The process's notification centre: each post calls, on the posting thread, every observer
// registered for the name at that moment, in the order they were added. Observers are never
// removed. A throwing observer is the observer's fault; the centre does not catch for it.
class NotificationCentre final : public Notifier {
public:
    using Observer = std::function<void()>;

    NotificationCentre() = default;
    NotificationCentre(const NotificationCentre&) = delete;
    NotificationCentre& operator=(const NotificationCentre&) = delete;

    // The process's one centre, made on first use. Nothing in this program observes it on Linux,
    // where the desktop application is not part of the system.
    static NotificationCentre& shared();

    void observe(std::string name, Observer observer);
    void post(std::string_view name) override;

private:
    std::mutex lock_;  // guards observers_; never held while an observer runs
    std::map<std::string, std::vector<Observer>, std::less<>> observers_;
};

}  // namespace kestrune
