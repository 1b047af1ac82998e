#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notifier.h"

namespace kestrune {

// A notifier that only records the names posted, in order; safe from any thread.
class FakeNotifier final : public Notifier {
public:
    void post(std::string_view name) override {
        std::lock_guard guard(lock_);
        posted_.emplace_back(name);
    }
    std::vector<std::string> posted() const {
        std::lock_guard guard(lock_);
        return posted_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> posted_;
};

}  // namespace kestrune
