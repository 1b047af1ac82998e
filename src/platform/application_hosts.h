#pragma once

#include <filesystem>

namespace kestrune {

class AccessibilityHost;
class MainExecutor;
class PermissionHost;
class ProcessRunner;
class ScriptHost;
class Workspace;

// The stand-ins through which the assistant reaches other applications, handed around as one
// value. The owner (the desktop side, or a test's fakes) keeps the objects alive while any
// operation given this value runs.
struct ApplicationHosts {
    ScriptHost& scripts;
    Workspace& workspace;
    PermissionHost& permissions;
    ProcessRunner& processes;
    MainExecutor& mainThread;  // where scripts, automation checks and window reads run, one at a time
    AccessibilityHost& accessibility;
    // The assistant's own data folder, fixed at the program's start: where the hands it learned and
    // the checkpoint copies are kept.
    std::filesystem::path dataFolder;
};

}  // namespace kestrune
