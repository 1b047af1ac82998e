#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The AppleScript texts that carry JavaScript into Photoshop. Photoshop's own scripting is
// JavaScript, reached through AppleScript's "do javascript"; every caller that talks to it (the
// runtime's checkpoints, the Photoshop and perform adapters) builds its script here. Pure text
// builders and reply readers: nothing is run and nothing fails.
namespace kestrune::PhotoshopScript {

inline constexpr std::string_view bundleID = "com.adobe.Photoshop";

// The AppleScript that runs the JavaScript in Photoshop and answers the JavaScript's reply text.
// The JavaScript goes in as an AppleScript string literal, line breaks kept.
std::string tell(std::string_view javascript);

// The AppleScript that makes history state `marker` of the front document the active one. Its
// reply is "OK", or "ERR " and a sentence when no document is open or the state is gone (a marker
// below 0 or past the newest state).
std::string undoScript(std::int64_t marker);

// The history index in a reply such as "OK 12": every "OK" removed, spaces and tabs trimmed, and
// the rest read as a signed 64-bit decimal integer; none when it is not one.
std::optional<std::int64_t> markerIn(std::string_view reply);

}  // namespace kestrune::PhotoshopScript
