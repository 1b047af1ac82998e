#pragma once

#include <string>

namespace kestrune {

struct EnvironmentAction;

// Where the model's page actions are carried out: a browser page through the extension, or a
// native application window that only lets itself be observed.
class KestruneEnvironment {
public:
    virtual ~KestruneEnvironment() = default;
    // Carries out the action and answers the text the model reads. Never throws: a failure is
    // told inside the text.
    virtual std::string perform(const EnvironmentAction& action) = 0;
};

}  // namespace kestrune
