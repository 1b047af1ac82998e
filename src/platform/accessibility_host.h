#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// An element of another application's window, as the host hands it out: an opaque reference that
// stays valid while someone holds it and is released with its last holder.
using AccessibilityElement = std::shared_ptr<const void>;

// The system's interface to other applications' windows: reading their controls and acting on
// them. Every call is made on the main thread; a call the application does not answer within the
// messaging limit of its window fails like a missing attribute or a refused action.
class AccessibilityHost {
public:
    virtual ~AccessibilityHost() = default;
    // Whether this process may read and act on other applications' windows. Never asks the user.
    virtual bool trusted() = 0;
    // The focused window of the process with that identifier, after setting the messaging limit
    // on the application and on the window; none when there is no such process or window.
    virtual std::optional<AccessibilityElement> focusedWindow(int pid, std::chrono::milliseconds messagingLimit) = 0;
    // The attribute ("AXRole", "AXTitle", "AXDescription", "AXValue", …) when its value is text;
    // none when it is missing, not text, or the application did not answer.
    virtual std::optional<std::string> text(const AccessibilityElement& element, std::string_view attribute) = 0;
    // The element's children in its own order; empty when it has none or they cannot be read.
    virtual std::vector<AccessibilityElement> children(const AccessibilityElement& element) = 0;
    // Performs the element's press action; false when the action fails.
    [[nodiscard]] virtual bool press(const AccessibilityElement& element) = 0;
    // Gives the element the keyboard focus; false when that fails.
    [[nodiscard]] virtual bool focus(const AccessibilityElement& element) = 0;
    // Sets the element's value to the text; false when that fails.
    [[nodiscard]] virtual bool setValue(const AccessibilityElement& element, std::string_view text) = 0;
};

// Linux offers no interface through which this process is trusted with other applications'
// windows, so it is never trusted, finds no window and every action fails.
class SystemAccessibilityHost final : public AccessibilityHost {
public:
    bool trusted() override;
    std::optional<AccessibilityElement> focusedWindow(int pid, std::chrono::milliseconds messagingLimit) override;
    std::optional<std::string> text(const AccessibilityElement& element, std::string_view attribute) override;
    std::vector<AccessibilityElement> children(const AccessibilityElement& element) override;
    [[nodiscard]] bool press(const AccessibilityElement& element) override;
    [[nodiscard]] bool focus(const AccessibilityElement& element) override;
    [[nodiscard]] bool setValue(const AccessibilityElement& element, std::string_view text) override;
};

}  // namespace kestrune
