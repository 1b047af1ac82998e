#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

class ProcessRunner;

// One running process of an application, as the system lists it.
struct RunningApplication {
    int pid = 0;                                     // 0 or less when the system gives none
    std::string bundleID;
    std::optional<std::filesystem::path> location;   // the application bundle it runs from, when known
    std::string localizedName;                       // may be empty
    bool operator==(const RunningApplication&) const = default;
};

// The system's view of applications: which run, where each is installed, what to call a bundle
// on disk, and opening an address with whatever handles it.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The running processes of the application with that bundle identifier, in the system's order.
    virtual std::vector<RunningApplication> running(std::string_view bundleID) = 0;
    // Where the application with that bundle identifier is installed, or none.
    virtual std::optional<std::filesystem::path> location(std::string_view bundleID) = 0;
    // The name a person sees for the item at that path (a bundle without its ".app").
    virtual std::string displayName(const std::filesystem::path& path) = 0;
    // Hands the address to its handler; nothing is reported either way.
    virtual void open(std::string_view address) = 0;
    // Whether an application lies at that path.
    virtual bool exists(const std::filesystem::path& application) = 0;
    // Starts the application at that path, or brings it forward, and makes it the active one;
    // returns at once, without waiting for it to run, and reports nothing either way.
    virtual void openApplication(const std::filesystem::path& application) = 0;
};

// Linux keeps no register of applications by bundle identifier, so nothing runs or is located and
// no application lies at the paths the assistant knows them by. An address goes to the desktop's
// handler through xdg-open, as one argument and never through a shell (an address holds "&"); an
// address with no handler (a System Settings pane) or a system without xdg-open opens nothing.
class SystemWorkspace final : public Workspace {
public:
    // Opens addresses through a process runner of its own.
    SystemWorkspace();
    // Opens addresses through `processes`, which must outlive it.
    explicit SystemWorkspace(ProcessRunner& processes);
    ~SystemWorkspace() override;

    std::vector<RunningApplication> running(std::string_view bundleID) override;
    std::optional<std::filesystem::path> location(std::string_view bundleID) override;
    std::string displayName(const std::filesystem::path& path) override;
    void open(std::string_view address) override;
    bool exists(const std::filesystem::path& application) override;
    void openApplication(const std::filesystem::path& application) override;

private:
    std::unique_ptr<ProcessRunner> own_;
    ProcessRunner& processes_;
};

}  // namespace kestrune
