#include "service/listen_settings.h"

#include "platform/decimal.h"

namespace kestrune {

std::uint16_t ListenSettings::port(const std::map<std::string, std::string>& environment) {
    auto found = environment.find("PORT");
    // A PORT that is present but unusable still wins over KESTRUNE_PORT: it names the platform's choice.
    if (found == environment.end()) found = environment.find("KESTRUNE_PORT");
    if (found == environment.end()) return defaultPort;
    // "-0" reads as 0, every other negative number is out of range.
    const auto value = Decimal::parse(found->second);
    if (!value || *value < 0 || *value > 65535) return defaultPort;
    return static_cast<std::uint16_t>(*value);
}

std::string ListenSettings::address(const std::map<std::string, std::string>& environment) {
    if (environment.contains("PORT")) return "0.0.0.0";
    const auto bind = environment.find("KESTRUNE_BIND");
    if (bind != environment.end() && (bind->second == "0.0.0.0" || bind->second == "any")) return "0.0.0.0";
    return "127.0.0.1";
}

}  // namespace kestrune
