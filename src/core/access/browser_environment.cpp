/*
 * Turns page actions into JSON commands for the browser bridge and its replies into tool-result
 * text. An action passes a browser check, is encoded, sent, and answered; page text in the reply
 * also replaces the stored controls. Lookups by number read that store, so they reflect the last
 * non-empty page received. The mutex covers the store alone and is not held while a request is
 * waiting.
 */
#include "core/access/browser_environment.h"

#include "core/access/browser_bridge.h"
#include "core/access/environment_action.h"
#include "core/model/tool_result.h"

#include <nlohmann/json.hpp>

#include <type_traits>

namespace kestrune {

BrowserEnvironment::BrowserEnvironment(BrowserBridge& bridge) : bridge_(bridge) {}

std::string BrowserEnvironment::perform(const EnvironmentAction& action) {
    const auto browser = bridge_.bundleID();
    // An empty bundle identifier skips this check, so the request still goes to the bridge.
    if (!browser.empty() && !PageSnapshot::supportsBrowser(browser))
        return Runtime::report(false, "", "This browser needs the Kestrune extension, which loads in Chrome.");
    const auto reply = bridge_.request(command(action));
    // A failed action can still show where the page ended up, and the next click is judged on it.
    const bool hasPage = reply.page && !reply.page->empty();
    // A reply without page text leaves the earlier controls in place.
    if (hasPage) remember(*reply.page);
    if (reply.ok) return Runtime::report(true, hasPage ? *reply.page : "Done.", "");
    return Runtime::report(false, "", reply.error && !reply.error->empty() ? *reply.error : "The page didn't respond.");
}

std::optional<PageControl> BrowserEnvironment::control(std::int64_t id) const {
    std::lock_guard guard(lock_);
    const auto found = controls_.find(id);
    if (found == controls_.end()) return std::nullopt;
    // The copy is made while the lock is held, so a later swap cannot invalidate what the caller
    // got.
    return found->second;
}

nlohmann::json BrowserEnvironment::command(const EnvironmentAction& action) {
    return std::visit(
        [](const auto& value) -> nlohmann::json {
            using Action = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Action, EnvironmentAction::Click>) {
                return {{"name", "click"}, {"element", value.element}};
            } else if constexpr (std::is_same_v<Action, EnvironmentAction::Type>) {
                return {{"name", "type"}, {"element", value.element}, {"text", value.text}};
            } else if constexpr (std::is_same_v<Action, EnvironmentAction::Select>) {
                return {{"name", "select"}, {"element", value.element}, {"value", value.option}};
            } else if constexpr (std::is_same_v<Action, EnvironmentAction::Scroll>) {
                // Without an element the key is left out altogether, not sent as null.
                nlohmann::json object{{"name", "scroll"}};
                if (value.element) object["element"] = *value.element;
                return object;
            } else if constexpr (std::is_same_v<Action, EnvironmentAction::Navigate>) {
                return {{"name", "navigate"}, {"url", value.address}};
            } else if constexpr (std::is_same_v<Action, EnvironmentAction::Wait>) {
                return {{"name", "wait"}, {"ms", value.milliseconds}};
            } else if constexpr (std::is_same_v<Action, EnvironmentAction::Observe>) {
                return {{"name", "observe"}};
            } else if constexpr (std::is_same_v<Action, EnvironmentAction::Back>) {
                return {{"name", "back"}};
            } else {
                // A new action kind without its own branch stops compilation here instead of being
                // sent as a screenshot.
                static_assert(std::is_same_v<Action, EnvironmentAction::Screenshot>);
                return {{"name", "screenshot"}};
            }
        },
        action.kind);
}

void BrowserEnvironment::remember(std::string_view pageText) {
    std::map<std::int64_t, PageControl> controls;
    // Parsing happens before locking; if two controls share a number, the later one wins.
    for (auto& control : PageSnapshot::controls(pageText)) controls.insert_or_assign(control.id, std::move(control));
    std::lock_guard guard(lock_);
    // The guard is destroyed before the local map, so the old controls are freed after unlocking.
    controls_.swap(controls);
}

}  // namespace kestrune
