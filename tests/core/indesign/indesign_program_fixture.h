#pragma once

#include <string>

#include "core/indesign/indesign_program_parse.h"

namespace kestrune::InDesignProgramFixture {

// The failure's message, or "(succeeded)".
template <class T>
std::string failureOf(const InDesignProgram::Outcome<T>& outcome) {
    const auto* failure = std::get_if<InDesignProgram::Failure>(&outcome);
    return failure ? failure->message : "(succeeded)";
}

}  // namespace kestrune::InDesignProgramFixture
