/*
 * Reads a file under the KESTRUNE_GOLDEN_DIR folder; a failed read records a test failure but lets
 * the test go on.
 */
#include "fakes/golden.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace kestrune {

std::string Golden::text(std::string_view name) {
    const auto file = std::filesystem::path(KESTRUNE_GOLDEN_DIR) / name;
    auto content = Files::read(file);
    if (!content) ADD_FAILURE() << "No golden file " << file;
    return content.value_or(std::string());
}

}  // namespace kestrune
