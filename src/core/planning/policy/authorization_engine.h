#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/model/risk.h"

namespace kestrune {

// The skill that an action plan's adapter and action stand for.
namespace SkillMap {

// The skill identifier of the pair (both compared exactly, case-sensitive), or the empty text for
// a pair with no row, which no card then admits.
std::string id(std::string_view adapter, std::string_view action);

}  // namespace SkillMap

// What each skill may do and at what risk it runs, checked before a plan reaches its adapter.
namespace AuthorizationEngine {

// The capability card of one skill.
struct Card {
    Risk risk = Risk::document;            // how much the skill can change: safe, document or destructive
    bool reversible = false;               // the change can be undone
    bool externalSideEffect = false;       // it reaches beyond the document or selection
    bool confirmationFloor = false;        // always confirmed, whatever its level
    std::string scope;                     // "document" or "selection"

    bool operator==(const Card&) const = default;

    // Whether the card's claims fit together: a destructive card may do anything, a document one
    // stays inside, a safe one (or less) also stays reversible.
    bool consistent() const;
    // The least risk the skill runs at: destructive for anything that reaches out, is destructive
    // or is always confirmed; document for document; safe for safe or less.
    Risk enforcedRisk() const;
};

struct Decision {
    bool allowed = false;
    Risk risk = Risk::destructive;
    std::string reason;  // empty when allowed

    bool operator==(const Decision&) const = default;
};

// The two refusals, worded for the user.
inline constexpr std::string_view notRegistered = "That capability is not registered.";
inline constexpr std::string_view turnedOff = "That skill is turned off.";

// Words no skill identifier may hold, in any case.
inline constexpr std::array<std::string_view, 7> prohibited{
    "keychain", "credential", "do shell", "osascript", "malware", "exfiltrat", "surveillance",
};

// One consistent card for each of the 41 registered skills; built once, never changed.
const std::map<std::string, Card, std::less<>>& cards();

// Checks a skill identifier (trimmed first) before its plan runs: refused as not registered when it
// is empty, holds a prohibited word, has no card (exact lookup) or an inconsistent one; refused at
// the card's enforced risk when the remote switches in `dataFolder`, signed under `remoteKey`, turn it off;
// otherwise allowed at the greater of the claimed and the enforced risk. Asking the user is the
// caller's part. Never throws.
Decision decide(std::string_view skillID, Risk claimed, std::string_view bundleID, std::string_view appVersion,
                std::int64_t adapterVersion, std::string_view remoteKey, const std::filesystem::path& dataFolder);

}  // namespace AuthorizationEngine
}  // namespace kestrune
