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

// The undo record of a success; a test failure, and an empty record, when there is none.
inline UndoRecord undoOf(const Turn& turn) {
    const auto success = successOf(turn);
    if (!success.undo) ADD_FAILURE() << "no undo record";
    return success.undo.value_or(UndoRecord{});
}

}  // namespace kestrune
