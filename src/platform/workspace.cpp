#include "platform/workspace.h"

namespace kestrune {

std::vector<RunningApplication> SystemWorkspace::running(std::string_view) {
    return {};
}

std::optional<std::filesystem::path> SystemWorkspace::location(std::string_view) {
    return std::nullopt;
}

std::string SystemWorkspace::displayName(const std::filesystem::path& path) {
    const auto name = path.has_filename() ? path : path.parent_path();
    return name.extension() == ".app" ? name.stem().string() : name.filename().string();
}

void SystemWorkspace::open(std::string_view) {}

bool SystemWorkspace::exists(const std::filesystem::path&) {
    return false;
}

void SystemWorkspace::openApplication(const std::filesystem::path&) {}

}  // namespace kestrune
