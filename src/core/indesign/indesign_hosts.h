#pragma once

#include "core/access/app_launch.h"

namespace kestrune {

struct ApplicationHosts;

namespace InDesignAdapter {

// What the InDesign adapter reaches the system through. The owner keeps the stand-ins alive while
// any operation given this value runs.
struct Hosts {
    const ApplicationHosts& applications;
    // Waits between two checks of whether InDesign, once opened, runs.
    AppLaunch::Pause pause = AppLaunch::sleep;
};

}  // namespace InDesignAdapter
}  // namespace kestrune
