#include "platform/data_paths.h"

#include "platform/environment.h"

namespace kestrune {

std::filesystem::path DataPaths::applicationSupport() {
    const auto xdg = Environment::get("XDG_DATA_HOME");
    if (xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute()) return std::filesystem::path(*xdg);
    const auto home = Environment::get("HOME");
    // With no home at all the current folder stands in, so that nothing is written to the root.
    const std::filesystem::path base = home && !home->empty() ? std::filesystem::path(*home) : std::filesystem::current_path();
    return base / ".local" / "share";
}

std::filesystem::path DataPaths::serviceFolder() {
    return applicationSupport() / "KestruneCloud";
}

std::filesystem::path DataPaths::assistantFolder() {
    return applicationSupport() / "Kestrune";
}

}  // namespace kestrune
