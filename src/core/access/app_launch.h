#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kestrune {

class Workspace;

// Starting an application that an adapter needs running, and waiting, a bounded number of checks,
// until it does. The adapters word the outcome in their own sentences.
namespace AppLaunch {

enum class Outcome { running, notInstalled, didNotOpen };

// Waits on the calling thread between two checks; tests hand in one that returns at once.
using Pause = std::function<void(std::chrono::milliseconds)>;
// The pause of the live adapters: the calling thread sleeps for the span.
void sleep(std::chrono::milliseconds span);

// `running` at once when a process with the bundle identifier runs; `notInstalled` when nothing
// lies at `path`; else opens the application at `path` and checks up to `checks` times whether it
// runs, pausing 0.2 s after each check that finds it not running: `running` as soon as it does,
// `didNotOpen` after the last check and its pause. Never throws.
Outcome ensureRunning(std::string_view bundleID, const std::filesystem::path& path, int checks, const Pause& pause, Workspace& workspace);

}  // namespace AppLaunch
}  // namespace kestrune
