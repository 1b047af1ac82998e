#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Reading the XML property lists that describe an application bundle (its Contents/Info.plist).
// A bundle is outside input: the document is parsed with no network access, no document type
// loaded and no entity expanded, and whatever it asks for beyond its own bytes is refused.
namespace kestrune::PropertyList {

// The text values of the top-level dictionary, by key; a value of any other type (a number, a
// nested dictionary) is left out, and of a repeated key the last value counts. None when the bytes
// are not an XML property list whose top level is a dictionary of keys and values: not XML, a
// binary property list, another top level, or a key or text that holds an entity reference.
// Never throws.
std::optional<std::map<std::string, std::string>> strings(std::string_view document);

}  // namespace kestrune::PropertyList
