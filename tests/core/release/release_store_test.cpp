/*
 * Checks that ReleaseStore::directory() works out a path below XDG_DATA_HOME without creating it,
 * by pointing that variable at an empty scratch folder and restoring it afterwards.
 */
#include "core/release/release_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {
namespace {

TEST(ReleaseStoreTest, NamesTheAssistantFolderWithoutCreatingIt) {
    const auto root = std::filesystem::path(testing::TempDir()) / "release_store_test";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer from getenv; nullopt keeps an unset
    // variable apart from an empty one.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);

    EXPECT_EQ(ReleaseStore::directory(), root / "Kestrune");
    EXPECT_FALSE(std::filesystem::exists(root / "Kestrune"));

    if (saved) ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kestrune
