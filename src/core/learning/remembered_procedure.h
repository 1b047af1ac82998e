#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/learning/learning_records.h"

namespace kestrune {
struct HostContext;
}

// The remembered procedure of each operation in each application ("procedures.json"): how the
// operation is carried out there and how it has gone so far, one record per operation and
// application in the order first remembered. The procedures store reads the file once as its older
// form, with every key required, so the record's form is fixed.
namespace kestrune::LearningEngine {

class LockedFolder;

// Recounts the procedure of the operation in the context's application from `traces` (the whole
// traces file as the caller has just written it) and replaces its record in place, or appends it.
// Only the context's bundle identifier, trimmed, and its application name are read. Without a
// trace of the operation in the application no file is read or written. Runs only under the
// engine's lock, which `files` stands for; it never takes it. Never throws.
void rememberProcedure(std::string_view operation, const HostContext& context, std::string_view rung,
                       const std::vector<std::string>& tools, const std::vector<ExecutionTrace>& traces, const LockedFolder& files);

}  // namespace kestrune::LearningEngine
