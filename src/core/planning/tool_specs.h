#pragma once

#include <string>
#include <vector>

#include "core/model/host_context.h"

namespace kestrune {

// One tool offered to the model. The description is the model's only instruction for the tool
// and is sent exactly as written; every parameter is a text argument.
struct ToolSpec {
    std::string name;
    std::string description;
    std::vector<std::string> parameters;  // argument names, in the order the model sees them

    bool operator==(const ToolSpec&) const = default;

    // The 13 application tools, in table order; built once and never changed.
    static const std::vector<ToolSpec>& all();
    // The 11 browser tools, in table order; built once and never changed.
    static const std::vector<ToolSpec>& browser();
    // The browser tools for a browser host, the application tools for every other kind.
    static const std::vector<ToolSpec>& specs(HostKind kind);
};

}  // namespace kestrune
