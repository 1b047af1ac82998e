#include "core/adapters/glyphs/glyphs_link.h"

#include <optional>
#include <system_error>

#include "core/model/json_box.h"
#include "core/model/json_fields.h"
#include "platform/data_paths.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace kestrune {
namespace {

constexpr std::chrono::seconds invokeTimeout{60};

// The file's config when it reads, decodes and holds a token; none otherwise. KestruneError when
// the file is there but cannot be read now: its token may be the one the plugin holds, so it must
// not be taken for a file to replace.
std::optional<BridgeConfig> usable(const std::filesystem::path& file) {
    const auto bytes = Files::readIfPresent(file);
    if (!bytes) return std::nullopt;
    try {
        auto config = JSONBox::decode<BridgeConfig>(*bytes);
        if (config.token.empty()) return std::nullopt;
        return config;
    } catch (const KestruneError&) {
        // A file that does not decode is replaced by a new one, which the plugin reads next time.
        return std::nullopt;
    }
}

// A file written before it was kept owner-only may still be open to others; close it without
// touching its contents, so the token the plugin already holds stays valid.
void narrow(const std::filesystem::path& file) {
    constexpr auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || (status.permissions() & others) == std::filesystem::perms::none) return;
    // A failure leaves the file as it was; the plugin can still read it, so the link keeps working.
    std::filesystem::permissions(file, Files::ownerOnlyFile, std::filesystem::perm_options::replace, error);
}

BridgeConfig fresh() {
    return BridgeConfig{.token = Text::replaceAll(Uuid::make() + Uuid::make(), "-", ""), .port = BridgeFiles::newPort};
}

}  // namespace

void to_json(nlohmann::json& out, const BridgeConfig& value) {
    out = {{"port", value.port}, {"token", value.token}};
}

void from_json(const nlohmann::json& in, BridgeConfig& value) {
    value = BridgeConfig{
        .token = JsonFields::required<std::string>(in, "token"),
        .port = JsonFields::required<std::int64_t>(in, "port"),
    };
}

std::filesystem::path BridgeFiles::directory() {
    return DataPaths::assistantFolder();
}

std::filesystem::path BridgeFiles::file() {
    return directory() / "bridge.json";
}

BridgeConfig BridgeFiles::current() {
    const auto path = file();
    if (auto config = usable(path)) {
        narrow(path);
        return *config;
    }
    // Only the making of a new file takes turns, on the file's lock file, which excludes the other
    // threads of this process as it does every other process of the assistant: a caller that
    // waited finds the first caller's file and uses its token, instead of replacing it with a token
    // the plugin never sees.
    std::optional<FileLock> held;
    try {
        Files::ensureFolder(directory());
        held.emplace(FileLock::fileFor(path));
    } catch (const KestruneError&) {
        // An unwritable folder still gets this call through; the next call makes another token,
        // because the file is still unusable.
        return fresh();
    }
    if (auto config = usable(path)) return *config;
    const BridgeConfig config = fresh();
    try {
        // Created owner-only, so the token is never readable by others, not even for a moment.
        Files::writeAtomically(path, JSONBox::encode(config), Files::ownerOnlyFile);
    } catch (const KestruneError&) {
        return config;  // as for an unwritable folder above
    }
    // The token to use is the one the plugin will read: the file's, read back.
    try {
        if (auto written = usable(path)) return *written;
    } catch (const KestruneError&) {
        // It could not be read back just now; what was written is this config.
    }
    return config;
}

GlyphsReport LiveGlyphsTransport::invoke(std::string_view action, const nlohmann::json::object_t& payload, const CancelFlag& cancel) {
    const BridgeConfig config = BridgeFiles::current();
    if (config.port < 1 || config.port > 65535) throw GlyphsLinkError();
    nlohmann::json body(payload);
    body["action"] = action;
    HttpRequest request{
        .method = "POST",
        .url = "http://127.0.0.1:" + std::to_string(config.port) + "/invoke",
        .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + config.token}},
        .body = JsonText::dump(body),
        .timeout = invokeTimeout,
        .stallLimit = std::nullopt,
        .mostBodyBytes = std::nullopt,
        .cancel = cancel,
    };
    HttpResponse response;
    try {
        response = http_.send(request);
    } catch (const Cancelled&) {
        throw;
    } catch (const KestruneError&) {
        throw GlyphsLinkError();
    }
    if (response.status == 401) throw KestruneError("Glyphs rejected the Kestrune bridge. Restart Glyphs after installing the plugin.");
    return JSONBox::decode<GlyphsReport>(response.body);
}

}  // namespace kestrune
