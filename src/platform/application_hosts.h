#pragma once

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
};

}  // namespace kestrune
