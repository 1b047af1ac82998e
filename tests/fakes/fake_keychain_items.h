#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/keychain_items.h"

namespace kestrune {

// Keychain items in memory. Setting `refusal` to a non-zero status makes every replace fail with
// it (and change nothing), as a locked or full keychain would.
class FakeKeychainItems final : public KeychainItems {
public:
    std::optional<std::string> find(const std::string& service, const std::string& account) override {
        const auto found = items.find({service, account});
        if (found == items.end()) return std::nullopt;
        return found->second;
    }
    [[nodiscard]] int replace(const std::string& service, const std::string& account, std::string_view data) override {
        if (refusal != 0) return refusal;
        items[{service, account}] = std::string(data);
        return 0;
    }
    void remove(const std::string& service, const std::string& account) override { items.erase({service, account}); }

    std::map<std::pair<std::string, std::string>, std::string> items;  // (service, account) -> bytes
    int refusal = 0;
};

}  // namespace kestrune
