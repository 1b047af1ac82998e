#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/indesign/indesign_program_model.h"

namespace kestrune {

struct ApplicationHosts;

namespace InDesignProgram {

// The script that reads the front document into one PAGE row per page and one ITEM row per page
// item; it answers "ERR Open a document in InDesign." when no document is open.
std::string readScript();
// The message of a reply that begins with "ERR": the rest, trimmed of spaces, or "Open a
// document in InDesign." when nothing is left. None for any other reply.
std::optional<std::string> errorMessage(std::string_view reply);
// Reads the front document of InDesign through the read script (60 seconds). Throws KestruneError
// with the message of an "ERR" reply, and passes the script runner's failures on unchanged.
Model readModel(const ApplicationHosts& hosts);

}  // namespace InDesignProgram
}  // namespace kestrune
