#include "platform/workspace.h"

#include "platform/kestrune_error.h"
#include "platform/process_runner.h"

#include <chrono>
#include <system_error>

namespace kestrune {

namespace {

constexpr const char* opener = "/usr/bin/xdg-open";
// xdg-open hands the address over and returns; a handler that keeps it waiting longer is stopped.
constexpr std::chrono::seconds openLimit{10};

}  // namespace

SystemWorkspace::SystemWorkspace() : own_(std::make_unique<SystemProcessRunner>()), processes_(*own_) {}

SystemWorkspace::SystemWorkspace(ProcessRunner& processes) : processes_(processes) {}

SystemWorkspace::~SystemWorkspace() = default;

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

void SystemWorkspace::open(std::string_view address) {
    std::error_code missing;
    if (address.empty() || !std::filesystem::exists(opener, missing)) return;
    try {
        (void)processes_.run({opener, {std::string(address)}, std::nullopt, openLimit, std::nullopt});
    } catch (const KestruneError&) {
        // Opening reports nothing either way: an opener that cannot start leaves the address
        // unopened, as a missing handler does.
    }
}

bool SystemWorkspace::exists(const std::filesystem::path&) {
    return false;
}

void SystemWorkspace::openApplication(const std::filesystem::path&) {}

}  // namespace kestrune
