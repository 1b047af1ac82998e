#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "core/adapters/adapter_test_support.h"
#include "core/adapters/finder/finder_metadata.h"

namespace kestrune {

// A metadata reader over a fixed table of paths; a path not in the table has no facts.
inline FinderAdapter::MetadataReader tableReader(std::map<std::string, FinderAdapter::FileMetadata> table) {
    return [table = std::move(table)](const std::filesystem::path& file) {
        const auto found = table.find(file.string());
        return found == table.end() ? FinderAdapter::FileMetadata{} : found->second;
    };
}

}  // namespace kestrune
