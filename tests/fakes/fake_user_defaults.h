#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/kestrune_error.h"
#include "platform/user_defaults.h"

namespace kestrune {

// User defaults in memory: what the tests set is what the code under test reads, and what the
// code writes stays visible in `values`. With `refuseWrites` every change fails as a full disk would.
class FakeUserDefaults final : public UserDefaults {
public:
    std::optional<nlohmann::json> value(const std::string& key) override {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void set(const std::string& key, const nlohmann::json& value) override {
        if (refuseWrites) throw KestruneError("Kestrune couldn't save defaults.json: No space left on device.");
        values[key] = value;
    }
    void remove(const std::string& key) override {
        if (refuseWrites) throw KestruneError("Kestrune couldn't save defaults.json: No space left on device.");
        values.erase(key);
    }

    std::map<std::string, nlohmann::json> values;
    bool refuseWrites = false;
};

}  // namespace kestrune
