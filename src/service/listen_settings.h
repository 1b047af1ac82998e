#pragma once

#include <cstdint>
#include <map>
#include <string>

// Where the service listens, from a snapshot of the process environment. A hosting platform sets
// PORT and expects every interface; KESTRUNE_PORT and KESTRUNE_BIND are the service's own.
namespace kestrune::ListenSettings {

inline constexpr std::uint16_t defaultPort = 47640;

// PORT when it is set (even empty), else KESTRUNE_PORT, read as an optional "+" and digits (a "-"
// only before zero) up to 65535; anything else, or neither variable, gives defaultPort.
std::uint16_t port(const std::map<std::string, std::string>& environment);
// "0.0.0.0" when PORT is set or KESTRUNE_BIND is exactly "0.0.0.0" or "any"; else "127.0.0.1".
std::string address(const std::map<std::string, std::string>& environment);

}  // namespace kestrune::ListenSettings
