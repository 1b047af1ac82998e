/*
 * Pins when an action needs the user's confirmation and the exact texts tied to modes and risks.
 * Confirmation is a pure function of a risk and a mode, checked here as a full table. The raw
 * values are what JSON carries, so each must convert to text and back unchanged. Unknown text
 * gives nullopt from the FromRaw functions but throws when it is read through JSON.
 */
#include "core/model/permission_mode.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "core/model/risk.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

TEST(PermissionModeTest, ConfirmationFollowsRiskAndMode) {
    using enum PermissionMode;
    // One row per risk, one flag per mode. Going down the table, askAlways starts asking at safe,
    // autoSafe at document and agent at destructive.
    struct Case { Risk risk; bool askAlwaysAsks, autoSafeAsks, agentAsks; };
    const Case cases[] = {
        {Risk::read, false, false, false},
        {Risk::safe, true, false, false},
        {Risk::document, true, true, false},
        {Risk::destructive, true, true, true},  // even an agent asks before destroying
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.risk));
        EXPECT_EQ(requiresConfirmation(c.risk, askAlways), c.askAlwaysAsks);
        EXPECT_EQ(requiresConfirmation(c.risk, autoSafe), c.autoSafeAsks);
        EXPECT_EQ(requiresConfirmation(c.risk, agent), c.agentAsks);
    }
}

TEST(PermissionModeTest, RawValuesTitlesAndDetails) {
    // ASSERT stops the test here on a wrong count, since the next lines index the first three
    // elements.
    ASSERT_EQ(allPermissionModes.size(), 3u);
    EXPECT_EQ(rawValue(allPermissionModes[0]), "askAlways");
    EXPECT_EQ(rawValue(allPermissionModes[1]), "autoSafe");
    EXPECT_EQ(rawValue(allPermissionModes[2]), "agent");
    EXPECT_EQ(title(PermissionMode::askAlways), "Always Ask");
    EXPECT_EQ(title(PermissionMode::autoSafe), "Ask When Needed");
    EXPECT_EQ(title(PermissionMode::agent), "Agent");
    EXPECT_EQ(detail(PermissionMode::askAlways),
              "Reading is automatic. A request asks once. The steps inside it, including checks, do not ask again. "
              "Sending, paying, publishing, or transferring still asks immediately before it happens.");
    EXPECT_EQ(detail(PermissionMode::autoSafe),
              "Reading is automatic. A reversible edit asks once. Sending, paying, publishing, or transferring asks "
              "again immediately before it happens.");
    EXPECT_EQ(detail(PermissionMode::agent),
              "Reversible edits run on their own. Sending, paying, publishing, transferring, and deleting still ask "
              "immediately before they happen.");
    // Walks the list itself, so a mode added to it is checked for both round trips too.
    for (const auto mode : allPermissionModes) {
        EXPECT_EQ(permissionModeFromRaw(rawValue(mode)), mode);
        EXPECT_EQ(nlohmann::json(mode).get<PermissionMode>(), mode);
    }
    // Raw values are matched with their case, so a capital first letter is unknown.
    EXPECT_EQ(permissionModeFromRaw("AskAlways"), std::nullopt);
    EXPECT_THROW(nlohmann::json("auto").get<PermissionMode>(), KestruneError);
}

TEST(PermissionModeTest, RiskRawValuesAreExact) {
    for (const auto risk : {Risk::read, Risk::safe, Risk::document, Risk::destructive}) {
        EXPECT_EQ(riskFromRaw(rawValue(risk)), risk);
        EXPECT_EQ(nlohmann::json(risk).get<Risk>(), risk);
    }
    EXPECT_EQ(rawValue(Risk::destructive), "destructive");
    EXPECT_EQ(riskFromRaw("Read"), std::nullopt);
    // Nor is white space trimmed before the comparison.
    EXPECT_EQ(riskFromRaw(" safe"), std::nullopt);
    EXPECT_THROW(nlohmann::json("unsafe").get<Risk>(), KestruneError);
    // A JSON null is refused like an unknown name instead of becoming some default risk.
    EXPECT_THROW(nlohmann::json(nullptr).get<Risk>(), KestruneError);
}

}  // namespace
}  // namespace kestrune
