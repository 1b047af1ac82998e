#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/adapters/glyphs/glyphs_link.h"
#include "core/session/desktop_settings.h"

namespace kestrune {

class BrowserBridge;
class CloudClient;
class KestruneSession;
class LiveLearning;
class SettingsStore;

// The request session on the real services, as the desktop application makes it from the values it
// holds. One construction makes every other service once: the application stand-ins (scripts go
// to `osascript` where it exists; elsewhere each script fails with a clear sentence), the font
// styler, the Finder metadata reader, the adapters, the road to the model over the given cloud
// client with the ChatGPT account kept in the keychain, the learning engine over the assistant's
// folder, the browser bridge and its page environment, and the release records' sources; and it
// keeps them for as long as the object lives. The services sit in one block on the heap, so moving
// the object keeps every address the session and its services hold.
class LiveSession {
public:
    // `settings` and `cloud` are the desktop application's shared objects, which it keeps alive
    // while this object lives; a second session over them shares the sign-in. `desktop` is what the
    // application read from the environment where it started: its data folder holds the keychain,
    // the learning files and the session's stores, and its locale becomes the one counts are written
    // in, for the whole process. The Glyphs link (none: no plugin link) is kept from here on. A stash
    // of none is the folder "undo" in the data folder.
    // Nothing listens and no file is written until a request needs it. Throws KestruneError only
    // when the network library cannot be started.
    LiveSession(SettingsStore& settings, CloudClient& cloud, const DesktopSettings& desktop,
                std::unique_ptr<GlyphsTransport> glyphs = nullptr, std::optional<std::filesystem::path> stash = std::nullopt);
    // Stops the browser bridge (a request still waiting on it gets the not-connected reply) and the
    // thread that stands for the main thread. No request may run meanwhile.
    ~LiveSession();
    // A moved-from object may only be destroyed or assigned to.
    LiveSession(LiveSession&& other) noexcept;
    LiveSession& operator=(LiveSession&& other) noexcept;

    // The session every request, change and undo goes through.
    KestruneSession& session();
    KestruneSession* operator->() { return &session(); }
    // The learning engine the session studies with; its summary is the desktop side's report.
    LiveLearning& learning();
    // The loopback bridge to the browser extension. The first browser task starts it; the desktop
    // side may start it earlier so that the extension finds it.
    BrowserBridge& bridge();

private:
    struct Services;
    std::unique_ptr<Services> services_;
};

}  // namespace kestrune
