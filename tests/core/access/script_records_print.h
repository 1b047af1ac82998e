#pragma once

#include <ostream>

#include <gtest/gtest.h>

#include "core/access/script_dictionary.h"

// Readable test failures: the dictionary records as a dictionary would state them.
namespace kestrune::SoftwareBrief {

inline void PrintTo(const ScriptProperty& property, std::ostream* out) {
    *out << property.name << (property.writable ? " (rw" : " (r") << (property.type.empty() ? "" : " " + property.type) << ")";
}

inline void PrintTo(const ScriptClass& scriptClass, std::ostream* out) {
    *out << scriptClass.name << " plural=" << scriptClass.plural << " inherits=" << scriptClass.inherits
         << " elements=" << testing::PrintToString(scriptClass.elements) << " properties=" << testing::PrintToString(scriptClass.properties);
}

}  // namespace kestrune::SoftwareBrief
