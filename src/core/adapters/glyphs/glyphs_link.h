#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/adapters/glyphs/glyphs_records.h"
#include "platform/cancellation.h"
#include "platform/http_client.h"
#include "platform/kestrune_error.h"

// The link to the Kestrune plugin that runs inside Glyphs and answers JSON requests on the
// loopback interface. Both sides find each other through bridge.json in the assistant's folder,
// which holds the port the plugin listens on and the secret token it expects as a bearer token.
// The token is never logged or shown; it lives only in that owner-only file and in the requests.
namespace kestrune {

// The contents of bridge.json. Written compactly with sorted keys ({"port":…,"token":"…"}); both
// members are required when read.
struct BridgeConfig {
    std::string token;
    std::int64_t port = 0;
    bool operator==(const BridgeConfig&) const = default;
};

void to_json(nlohmann::json& out, const BridgeConfig& value);
void from_json(const nlohmann::json& in, BridgeConfig& value);  // KestruneError on a missing or mistyped member

namespace BridgeFiles {

// The port written into a new file. It is not the browser bridge's port, so the two listeners
// never lock each other out; a file that already names a port keeps it.
inline constexpr std::int64_t newPort = 47632;

std::filesystem::path directory();  // the assistant's folder
std::filesystem::path file();       // bridge.json in it

// The config the plugin reads. A file that reads and decodes with a non-empty token is returned as
// it is (its port unchecked) and never rewritten; it is only narrowed to owner read and write when
// group or others had any access to it. Otherwise a fresh 64-character upper-case hexadecimal token
// with newPort is written owner-only from its first byte and the file read back, or the fresh
// config returned when it could not be written. Calls that find no usable file take turns on the
// file's lock file, so concurrent first calls, in this process or in others, agree on one token.
// KestruneError, and the file left as it is, when it is there but cannot be read at the moment.
BridgeConfig current();

}  // namespace BridgeFiles

// The plugin could not be reached: nothing listens, the connection dropped or the time ran out.
// It carries no sentence meant for the user; callers catch it by type and word it themselves.
class GlyphsLinkError final : public KestruneError {
public:
    GlyphsLinkError() : KestruneError("Kestrune couldn't reach its Glyphs plugin.") {}
};

// The way every Glyphs operation calls the plugin. The desktop side hands the request session one
// or none; with none, the plugin route is not tried at all.
class GlyphsTransport {
public:
    virtual ~GlyphsTransport() = default;
    // Sends the action with the payload's members and answers the plugin's report, whose `ok` may
    // be false. GlyphsLinkError when the plugin cannot be reached; Cancelled when the flag is set;
    // KestruneError for a refused token or a reply that is not a report.
    virtual GlyphsReport invoke(std::string_view action, const nlohmann::json::object_t& payload, const CancelFlag& cancel) = 0;
};

// The plugin over HTTP: POST /invoke on 127.0.0.1 at the port of bridge.json, the token as a
// bearer token, 60 seconds for the whole exchange, redirects not followed. It reads bridge.json
// afresh on every call and keeps nothing between calls; a bridge.json that cannot be read at the
// moment fails the call with BridgeFiles::current()'s KestruneError.
class LiveGlyphsTransport final : public GlyphsTransport {
public:
    // KestruneError when the network library cannot be started.
    LiveGlyphsTransport() = default;
    // The JSON body is the payload with "action" set to `action`, replacing one already there.
    // Status 401 fails with "Glyphs rejected the Kestrune bridge. Restart Glyphs after installing
    // the plugin."; any other status answers the body read as a report, or the decoder's failure.
    // A port outside 1…65535 or any transport failure is GlyphsLinkError.
    GlyphsReport invoke(std::string_view action, const nlohmann::json::object_t& payload, const CancelFlag& cancel) override;

private:
    CurlHttpClient http_;
};

}  // namespace kestrune
