#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {
class KeychainItems;
}

// The assistant's secrets as generic-password items under one service name, the secret's UTF-8
// bytes as the item's data.
namespace kestrune::Keychain {

inline constexpr std::string_view service = "app.kestrune.mac";

// The stored secret; none when there is no item, the store cannot be read, or the data is empty
// or not UTF-8.
std::optional<std::string> load(KeychainItems& items, const std::string& account);
// Replaces the stored secret. KestruneError "Couldn't save the sign-in (<status>)." when the store
// refuses; the old secret then stays in place.
void save(KeychainItems& items, const std::string& account, std::string_view secret);
// Removes the item; never fails.
void remove(KeychainItems& items, const std::string& account);

}  // namespace kestrune::Keychain
