#include "service/launch_store.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "core/release/release_identity.h"
#include "core/release/update_policy_logic.h"
#include "platform/base64.h"
#include "platform/error_output.h"
#include "platform/iso8601.h"
#include "platform/json_file.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "service/body_readers.h"
#include "service/data_folder.h"
#include "service/email_address.h"
#include "service/service_error.h"

namespace kestrune {
namespace {

constexpr const char* waitlistFile = "waitlist.json";
constexpr const char* installsFile = "installs.json";
constexpr const char* updateFile = "update.json";
constexpr const char* keysFile = "install-keys.json";

// The file's contents read by `decode`; none for a missing file, and none with `unreadable` set for
// a file that exists but cannot be read or decoded.
template <class Decode>
auto load(const std::filesystem::path& file, bool& unreadable, Decode decode) -> std::optional<decltype(decode(nlohmann::json()))> {
    JsonFile::Contents contents;
    try {
        contents = JsonFile::read(file);
    } catch (const KestruneError&) {
        // The service reads its files once, at start, and never again: one it cannot read then
        // counts as unreadable, so that the first write holds it aside instead of replacing it.
        contents.unreadable = true;
    }
    if (contents.value) {
        try {
            return decode(*contents.value);
        } catch (const KestruneError&) {
            // A damaged file reads as empty; `unreadable` makes the next write keep it aside.
        }
    } else if (!contents.unreadable) {
        return std::nullopt;
    }
    unreadable = true;
    return std::nullopt;
}

std::map<std::string, std::string> decodeKeys(const nlohmann::json& json) {
    std::map<std::string, std::string> keys;
    for (const auto& [id, text] : JsonFields::decode<std::map<std::string, std::string>>(json)) {
        auto key = Base64::decode(text);
        if (!key || key->size() != 32) throw JsonFields::unknownValue(id);
        keys.emplace(id, std::move(*key));
    }
    return keys;
}

}  // namespace

LaunchStore::LaunchStore(std::filesystem::path directory) : directory_(std::move(directory)) {
    try {
        DataFolder::ensure(directory_);
    } catch (const KestruneError&) {
        // The store works from memory; the next write tries to create the folder again.
    }
    entries_ = load(directory_ / waitlistFile, waitlistAside_, JsonFields::decodeList<WaitlistEntry>).value_or(std::vector<WaitlistEntry>());
    installs_ = load(directory_ / installsFile, installsAside_, JsonFields::decodeList<InstallRecord>).value_or(std::vector<InstallRecord>());
    published_ = load(directory_ / updateFile, updateAside_, [](const nlohmann::json& json) { return JsonFields::decode<UpdatePolicy>(json); });
    pinnedKeys_ = load(directory_ / keysFile, keysAside_, decodeKeys).value_or(std::map<std::string, std::string>());
    publishedView_ = std::make_shared<const std::optional<UpdatePolicy>>(published_);
}

std::string LaunchStore::checked(std::string_view email) {
    auto address = EmailAddress::normalized(email);
    if (!address) throw ServiceError("Enter an email address.", 400);
    return std::move(*address);
}

LaunchStore::Joined LaunchStore::join(std::string_view email, std::string_view source, std::chrono::system_clock::time_point at) {
    auto address = checked(email);
    auto from = Text::trim(source);
    if (from.empty()) from = "site";
    // The source is rewritten with every entry on every change, so it is held to the address's length.
    if (Text::count(from) > EmailAddress::maxCharacters) throw ServiceError("Enter an email address.", 400);
    const std::lock_guard guard(lock_);
    const auto known = std::find_if(entries_.begin(), entries_.end(), [&](const WaitlistEntry& entry) { return entry.email == address; });
    if (known != entries_.end()) return {*known, true};
    entries_.insert(entries_.begin(), WaitlistEntry{std::move(address), Iso8601::format(at), std::move(from)});
    commitLocked([this] { entries_.erase(entries_.begin()); });
    return {entries_.front(), false};
}

void LaunchStore::checkIn(const nlohmann::json& posted) {
    const auto verified = InstallBeacon::verify(posted);
    // Another key for a known installation is answered like no signature at all: the sender holds
    // a key, but not the one that installation has signed with.
    if (!verified || !record(*verified)) throw ServiceError("That check-in isn't signed.", 400);
}

bool LaunchStore::record(const InstallBeacon::CheckIn& checkIn) {
    const std::lock_guard guard(lock_);
    const auto pinned = pinnedKeys_.find(checkIn.id);
    if (pinned != pinnedKeys_.end() && pinned->second != checkIn.publicKey) return false;
    const auto known = std::find_if(installs_.begin(), installs_.end(), [&](const InstallRecord& install) { return install.id == checkIn.id; });
    // A signed check-in stays valid for ever, so one replayed (or merely late) would take the
    // record back to an older version. Time stamps of this one form compare as text.
    if (known != installs_.end() && checkIn.at < known->lastSeen) return true;
    const bool newKey = pinned == pinnedKeys_.end();
    if (newKey) pinnedKeys_.emplace(checkIn.id, checkIn.publicKey);

    std::optional<InstallRecord> before;
    if (known != installs_.end()) {
        before = *known;
        known->version = checkIn.version;
        known->channel = checkIn.channel;
        known->lastSeen = checkIn.at;
    } else {
        installs_.insert(installs_.begin(), InstallRecord{checkIn.id, checkIn.version, checkIn.channel, checkIn.at, checkIn.at});
    }
    commitLocked([&] {
        if (newKey) pinnedKeys_.erase(checkIn.id);
        const auto changed = std::find_if(installs_.begin(), installs_.end(), [&](const InstallRecord& install) { return install.id == checkIn.id; });
        if (before) {
            *changed = *before;
        } else {
            installs_.erase(changed);
        }
    });
    return true;
}

std::vector<WaitlistEntry> LaunchStore::waitlist() const {
    const std::lock_guard guard(lock_);
    return entries_;
}

std::vector<InstallRecord> LaunchStore::installList() const {
    const std::lock_guard guard(lock_);
    return installs_;
}

std::optional<UpdatePolicy> LaunchStore::policy() const {
    return *policyView();
}

std::shared_ptr<const std::optional<UpdatePolicy>> LaunchStore::policyView() const {
    const std::lock_guard guard(viewLock_);
    return publishedView_;
}

UpdatePolicy LaunchStore::policyFrom(const nlohmann::json& body, std::chrono::system_clock::time_point at) {
    return UpdatePolicy::make(BodyReaders::text(body, "version"), BodyReaders::integer(body, "buildNumber"),
                              BodyReaders::text(body, "channel", "beta"), BodyReaders::text(body, "url"),
                              BodyReaders::text(body, "notes"), BodyReaders::boolean(body, "required"),
                              BodyReaders::integer(body, "minimumBuild"), Iso8601::format(at));
}

UpdatePolicy LaunchStore::publish(const UpdatePolicy& policy) {
    if (Text::trim(policy.version).empty()) throw ServiceError("Enter a version.", 400);
    if (policy.buildNumber < 1) throw ServiceError("Enter a build number.", 400);
    if (!UpdatePolicyLogic::allowedURL(policy.url)) throw ServiceError("The update URL has to be https, or http on this Mac.", 400);
    const std::lock_guard guard(lock_);
    auto before = std::exchange(published_, policy);
    commitLocked([&] { published_ = std::move(before); });
    // Readers see the policy once its file holds it, as they did when they waited for the lock.
    auto view = std::make_shared<const std::optional<UpdatePolicy>>(published_);
    const std::lock_guard viewGuard(viewLock_);
    publishedView_ = std::move(view);
    return policy;
}

UpdateNotice LaunchStore::notice(std::string_view version, std::int64_t build, std::string_view channel) const {
    const ReleaseIdentity identity(std::string(version), build, "", channel, "");
    return UpdatePolicyLogic::notice(identity, *policyView());
}

void LaunchStore::commitLocked(const std::function<void()>& undo) {
    try {
        persistLocked();
    } catch (const KestruneError& error) {
        ErrorOutput::write(std::string(error.what()) + "\n");
        undo();
        try {
            // The files before the one that failed took the change: they are written again from
            // memory, so that they agree with it as far as the disk allows.
            persistLocked();
        } catch (const KestruneError&) {
            // The disk refuses still; the files keep what they held, and the failure below is the answer.
        }
        throw;
    }
}

void LaunchStore::persistLocked() {
    DataFolder::ensure(directory_);
    JsonFile::write(directory_ / waitlistFile, entries_, DataFolder::fileMode, waitlistAside_);
    JsonFile::write(directory_ / installsFile, installs_, DataFolder::fileMode, installsAside_);
    if (published_) JsonFile::write(directory_ / updateFile, *published_, DataFolder::fileMode, updateAside_);
    nlohmann::json keys = nlohmann::json::object();
    for (const auto& [id, key] : pinnedKeys_) keys[id] = Base64::encode(key);
    JsonFile::write(directory_ / keysFile, keys, DataFolder::fileMode, keysAside_);
}

}  // namespace kestrune
