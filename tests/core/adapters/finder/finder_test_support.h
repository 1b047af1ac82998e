#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/adapters/finder/finder_metadata.h"
#include "core/model/json_box.h"
#include "core/model/turn.h"

namespace kestrune {

// The plan of a proposal; a test failure, and an empty plan, when the turn is anything else.
inline ActionPlan planOf(const Turn& turn) {
    if (const auto* plan = std::get_if<ActionPlan>(&turn.value)) return *plan;
    ADD_FAILURE() << "not a proposal: " << turn.headline();
    return {};
}

template <class Payload>
Payload payloadOf(const Turn& turn) {
    return JSONBox::decode<Payload>(planOf(turn).payload);
}

// A metadata reader over a fixed table of paths; a path not in the table has no facts.
inline FinderAdapter::MetadataReader tableReader(std::map<std::string, FinderAdapter::FileMetadata> table) {
    return [table = std::move(table)](const std::filesystem::path& file) {
        const auto found = table.find(file.string());
        return found == table.end() ? FinderAdapter::FileMetadata{} : found->second;
    };
}

}  // namespace kestrune
