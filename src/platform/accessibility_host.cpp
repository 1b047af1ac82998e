/*
 * Answers each accessibility call at once with its failure value and leaves the arguments unread.
 * Callers therefore take the path they already need for a missing permission, an absent window or
 * a refused action, with no platform check of their own.
 */
#include "platform/accessibility_host.h"

namespace kestrune {

bool SystemAccessibilityHost::trusted() {
    return false;
}

std::optional<AccessibilityElement> SystemAccessibilityHost::focusedWindow(int, std::chrono::milliseconds) {
    return std::nullopt;
}

std::optional<std::string> SystemAccessibilityHost::text(const AccessibilityElement&, std::string_view) {
    return std::nullopt;
}

std::vector<AccessibilityElement> SystemAccessibilityHost::children(const AccessibilityElement&) {
    return {};
}

bool SystemAccessibilityHost::press(const AccessibilityElement&) {
    return false;
}

bool SystemAccessibilityHost::focus(const AccessibilityElement&) {
    return false;
}

bool SystemAccessibilityHost::setValue(const AccessibilityElement&, std::string_view) {
    return false;
}

}  // namespace kestrune
