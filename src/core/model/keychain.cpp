#include "core/model/keychain.h"

#include "platform/kestrune_error.h"
#include "platform/keychain_items.h"
#include "platform/text.h"

namespace kestrune {

std::optional<std::string> Keychain::load(KeychainItems& items, const std::string& account) {
    auto secret = items.find(std::string(service), account);
    if (!secret || secret->empty() || !Text::isUtf8(*secret)) return std::nullopt;
    return secret;
}

void Keychain::save(KeychainItems& items, const std::string& account, std::string_view secret) {
    // One replacing write rather than delete-then-add: a refused save must not cost the user the
    // sign-in that was already stored.
    const int status = items.replace(std::string(service), account, secret);
    if (status != 0) throw KestruneError("Couldn't save the sign-in (" + std::to_string(status) + ").");
}

void Keychain::remove(KeychainItems& items, const std::string& account) {
    items.remove(std::string(service), account);
}

}  // namespace kestrune
