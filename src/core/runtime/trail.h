#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestrune::Runtime {

// The record of one model run's change scripts and of the checkpoint that puts them back. The run
// owns it and passes it in to be updated; once the run has changed something it travels as the
// payload of the task's undo record.
struct Trail {
    std::string bundleID;        // the application the scripts ran in
    std::int64_t marker = -1;    // the Photoshop history state before the first change; -1 for none
    std::int64_t steps = 0;      // change scripts that ran successfully since the checkpoint
    std::string script;          // those scripts, each trimmed, separated by a blank line
    std::string strategy;        // "history", "file" or "undo"; empty until a checkpoint or the first run chooses
    std::string copyPath;        // for "file": the checkpoint copy in the undo stash
    std::string sourcePath;      // for "file": the document the copy stands for
    bool operator==(const Trail&) const = default;
};

// JSON form: one object with all seven keys, always written. Reading requires "bundleID"; a
// missing "marker" is -1, "steps" 0, texts empty, and a missing "strategy" is "undo" when the
// marker is below 0, else "history". KestruneError on a missing bundle identifier or a mistyped field.
void to_json(nlohmann::json& out, const Trail& value);
void from_json(const nlohmann::json& in, Trail& value);

}  // namespace kestrune::Runtime
