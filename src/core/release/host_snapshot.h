#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// An application and the system around it at one moment: what "hosts.json" keeps per application.
struct HostSnapshot {
    std::string bundleID;         // the key of the record
    std::string name;             // as the caller gave it
    std::string version;          // the application's marketing version; empty when it cannot be read
    std::string build;            // the application's build; empty when it cannot be read
    std::string macos;            // the running system's version, "major.minor.patch"
    std::string kestruneVersion;  // the assistant's own version
    std::int64_t adapterVersion = 0;

    bool operator==(const HostSnapshot&) const = default;
};

// Every key is written and required when reading (KestruneError otherwise).
void to_json(nlohmann::json& out, const HostSnapshot& value);
void from_json(const nlohmann::json& in, HostSnapshot& value);

}  // namespace kestrune
