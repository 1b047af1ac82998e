#pragma once

#include "core/access/app_launch.h"

namespace kestrune {

struct ApplicationHosts;
class FontStyler;

namespace WritingAdapter {

// What the writing adapter reaches the system through. The owner keeps the stand-ins alive while
// any operation given this value runs.
struct Hosts {
    const ApplicationHosts& applications;
    FontStyler& fonts;
    // Waits between two checks of whether a starting application runs.
    AppLaunch::Pause pause = AppLaunch::sleep;
};

}  // namespace WritingAdapter
}  // namespace kestrune
