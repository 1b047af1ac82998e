/*
 * Answers with a constant, reading neither argument, so a check never blocks.
 */
#include "platform/permission_host.h"

namespace kestrune {

AutomationConsent SystemPermissionHost::check(const AutomationTarget&, bool) {
    return AutomationConsent::refused;
}

}  // namespace kestrune
