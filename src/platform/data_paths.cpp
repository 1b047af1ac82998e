#include "platform/data_paths.h"

#include "platform/environment.h"

namespace kestrune {

namespace {

constexpr std::string_view serviceName = "KestruneCloud";
constexpr std::string_view assistantName = "Kestrune";

// The folder under the two variables' values, each empty when not set.
std::filesystem::path supportUnder(const std::string& xdg, const std::string& home) {
    if (!xdg.empty() && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg);
    // With no home at all the current folder stands in, so that nothing is written to the root.
    const std::filesystem::path base = !home.empty() ? std::filesystem::path(home) : std::filesystem::current_path();
    return base / ".local" / "share";
}

}  // namespace

std::filesystem::path DataPaths::applicationSupport(const std::map<std::string, std::string>& environment) {
    return supportUnder(Environment::value(environment, "XDG_DATA_HOME"), Environment::value(environment, "HOME"));
}

std::filesystem::path DataPaths::serviceFolder(const std::map<std::string, std::string>& environment) {
    return applicationSupport(environment) / serviceName;
}

std::filesystem::path DataPaths::assistantFolder(const std::map<std::string, std::string>& environment) {
    return applicationSupport(environment) / assistantName;
}

std::filesystem::path DataPaths::applicationSupport() {
    return supportUnder(Environment::get("XDG_DATA_HOME").value_or(""), Environment::get("HOME").value_or(""));
}

std::filesystem::path DataPaths::serviceFolder() {
    return applicationSupport() / serviceName;
}

std::filesystem::path DataPaths::assistantFolder() {
    return applicationSupport() / assistantName;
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
