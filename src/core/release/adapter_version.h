#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The version of the assistant's adapter for each application. Raising an entry makes the next
// sighting of that application count as a change, which sends its procedures back to validation.
namespace kestrune::AdapterVersion {

const std::map<std::string, std::int64_t, std::less<>>& versions();
// The application's entry; 1 for an application the table does not name.
std::int64_t current(std::string_view bundleID);

}  // namespace kestrune::AdapterVersion
