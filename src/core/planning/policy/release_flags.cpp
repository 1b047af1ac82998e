/*
 * Scans a switches body line by line and stops at the first entry that blocks the skill asked
 * about. A bare identifier is tried first; otherwise the number of fields picks the kind of entry
 * and the first field must confirm it. Entries can only block, so their order does not change the
 * answer.
 */
#include "core/planning/policy/release_flags.h"

#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {
namespace {

bool lineBlocks(std::string_view line, std::string_view skillID, std::int64_t adapterVersion,
                std::string_view bundleID, std::string_view appVersion) {
    if (line == skillID) return true;
    const auto fields = Text::split(line, ":");
    switch (fields.size()) {
    case 2:
        return fields[0] == "skill" && fields[1] == skillID;
    case 3: {
        // Adapter versions start at 1; a lower one asked about is no version an entry can name.
        if (fields[0] != "adapter" || adapterVersion < 1) return false;
        const auto version = Decimal::parse(fields[2]);
        // The skill is not compared: "adapter:indesign:3" blocks every skill asked about with
        // version 3 under "com.adobe.InDesign".
        return version == adapterVersion && Text::lower(bundleID).find(Text::lower(fields[1])) != std::string::npos;
    }
    case 4:
        // A combo entry whose version is left empty splits into three fields and so never gets
        // here.
        return fields[0] == "combo" && fields[1] == bundleID && fields[2] == appVersion && fields[3] == skillID;
    default:
        return false;
    }
}

}  // namespace

bool ReleaseFlags::blocked(std::string_view body, std::string_view skillID, std::int64_t adapterVersion,
                           std::string_view bundleID, std::string_view appVersion) {
    for (const auto line : Text::splitLineFeeds(body))
        if (lineBlocks(Text::trimExceptLineBreaks(line), skillID, adapterVersion, bundleID, appVersion)) return true;
    return false;
}

}  // namespace kestrune
