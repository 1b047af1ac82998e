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

std::string DataPaths::expandTilde(std::string_view path) {
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return std::string(path);
    const auto home = Environment::get("HOME");
    if (!home || home->empty()) return std::string(path);
    std::string expanded = *home;
    // "~/" under a home of "/" must not give "//".
    if (path.size() > 1 && !expanded.empty() && expanded.back() == '/') expanded.pop_back();
    expanded += path.substr(1);
    return expanded;
}

}  // namespace kestrune
