#pragma once

#include "core/access/kestrune_environment.h"
#include "core/access/page_snapshot.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

class BrowserBridge;

// Page actions in the browser, carried out by the extension through the bridge. It keeps the
// numbered controls of the last page it saw, so that the tool gate can ask before a consequential
// click.
class BrowserEnvironment final : public KestruneEnvironment {
public:
    explicit BrowserEnvironment(BrowserBridge& bridge);
    BrowserEnvironment(const BrowserEnvironment&) = delete;
    BrowserEnvironment& operator=(const BrowserEnvironment&) = delete;

    // Sends the action and waits for the extension (at most the bridge's request time). Answers a
    // tool-result block: the page text, "Done." for a success without one, or the extension's
    // error ("The page didn't respond." when it gave none). A browser the extension does not run
    // in is refused before anything is sent.
    std::string perform(const EnvironmentAction& action) override;
    // The control with that number on the last page seen; none when that page did not list it.
    std::optional<PageControl> control(std::int64_t id) const;
    // The command object the extension is sent for the action, without its request id.
    static nlohmann::json command(const EnvironmentAction& action);
    // Replaces the remembered controls with those of the page text (none when it lists none).
    void remember(std::string_view pageText);

private:
    BrowserBridge& bridge_;
    mutable std::mutex lock_;                        // guards controls_, held only for a swap or a lookup
    std::map<std::int64_t, PageControl> controls_;   // of the last page text received
};

}  // namespace kestrune
