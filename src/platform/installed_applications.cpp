/*
 * Returns two empty texts without looking at the identifier passed.
 */
#include "platform/installed_applications.h"

namespace kestrune {

ApplicationVersion SystemInstalledApplications::versionOf(std::string_view) {
    return {};
}

}  // namespace kestrune
