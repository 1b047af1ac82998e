#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/release/install_beacon.h"
#include "core/release/launch_records.h"

namespace kestrune {

// The service's launch programme: the waitlist, the register of installations that checked in,
// and the one published update policy. Its files are read once, at construction; afterwards every
// change rewrites them whole under the lock (waitlist.json, installs.json, update.json while a
// policy is published, and install-keys.json, the owner-only record of the public key each
// installation first checked in with). A change whose files cannot be written is taken back and
// fails with the write's KestruneError, so nothing is answered as kept that a restart would lose.
// A file that exists but does not decode reads as empty and is moved aside before the next write,
// so what it held is never overwritten unseen.
class LaunchStore {
public:
    // Creates the folder when missing and reads the files; never throws.
    explicit LaunchStore(std::filesystem::path directory);
    LaunchStore(const LaunchStore&) = delete;
    LaunchStore& operator=(const LaunchStore&) = delete;

    struct Joined {
        WaitlistEntry entry;   // the stored entry: a known address keeps its own time and source
        bool already = false;  // the address was on the list before
    };
    // Puts the address on the waitlist with the trimmed source ("site" when that is empty) and `at`
    // as its time, or answers the entry already there. ServiceError 400 "Enter an email address."
    // for a bad address or a trimmed source of more than 200 characters.
    Joined join(std::string_view email, std::string_view source, std::chrono::system_clock::time_point at);
    // The address as EmailAddress::normalized() gives it. ServiceError 400 "Enter an email address."
    // when that refuses it.
    static std::string checked(std::string_view email);

    // Verifies a posted check-in and records it; the one operation of the install route.
    // ServiceError 400 "That check-in isn't signed." when it does not verify, or when its
    // installation first checked in under another public key.
    void checkIn(const nlohmann::json& posted);
    // Adds or updates the installation's record (a new one goes first, a known one keeps its place
    // and first time) and pins the installation's public key on first sight. A check-in older than
    // the record's last one changes nothing. False, and nothing changes, when the id is pinned to
    // another key.
    [[nodiscard]] bool record(const InstallBeacon::CheckIn& checkIn);

    // Copies taken under the lock.
    std::vector<WaitlistEntry> waitlist() const;     // newest first
    std::vector<InstallRecord> installList() const;  // newest installation first
    // The published policy as last saved, from its snapshot: never waits for a write of the files.
    std::optional<UpdatePolicy> policy() const;

    // The policy that the publish route's body describes, read as the route reads bodies: "version",
    // "url", "notes" (text), "buildNumber", "minimumBuild" (integer, also from a text of digits),
    // "channel" (text, "beta" when missing or empty, then normalised), "required" (boolean), and
    // `at` as its publishing time. Never throws.
    static UpdatePolicy policyFrom(const nlohmann::json& body, std::chrono::system_clock::time_point at);
    // Stores the policy unchanged in place of the published one and answers it. ServiceError 400
    // "Enter a version." for a blank version, "Enter a build number." below build 1, and "The update
    // URL has to be https, or http on this Mac." for any other address; the first failure changes nothing.
    UpdatePolicy publish(const UpdatePolicy& policy);
    // The update check's answer for the installed build from the published policy's snapshot, so
    // that no check waits while a sign-up writes the files; never throws.
    UpdateNotice notice(std::string_view version, std::int64_t build, std::string_view channel) const;

private:
    // Writes the files after a change; when one cannot be written, runs `undo` to take the change
    // back, writes one line to standard error, writes the files again from memory as far as the
    // disk allows, and throws the write's KestruneError. Caller holds lock_.
    void commitLocked(const std::function<void()>& undo);
    // Writes every file in turn; KestruneError at the first that fails. Caller holds lock_.
    void persistLocked();
    std::shared_ptr<const std::optional<UpdatePolicy>> policyView() const;

    const std::filesystem::path directory_;
    mutable std::mutex lock_;  // guards every field below and every write of the files
    std::vector<WaitlistEntry> entries_;
    std::vector<InstallRecord> installs_;
    std::optional<UpdatePolicy> published_;
    std::map<std::string, std::string> pinnedKeys_;  // installation id -> raw public key
    // The published policy as saved, replaced whole after each publish: the update check reads it
    // without lock_, which sign-ups hold while they write and flush the files.
    mutable std::mutex viewLock_;  // guards only the pointer, never held for more than its copy
    std::shared_ptr<const std::optional<UpdatePolicy>> publishedView_;
    // Files that were there at start but did not decode; each is moved aside before its next write.
    bool waitlistAside_ = false, installsAside_ = false, updateAside_ = false, keysAside_ = false;
};

}  // namespace kestrune
