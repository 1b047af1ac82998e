#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The time stamps of launch, install and release records: "yyyy-MM-dd'T'HH:mm:ss'Z'" in UTC.
namespace kestrune::Iso8601 {

std::string format(std::chrono::system_clock::time_point at);
// The same time stamp with every ":" turned into "-", so that it can name a file or a folder
// ("2026-12-15T01-40-37Z").
std::string fileStamp(std::chrono::system_clock::time_point at);
// None for any text that is not exactly that form with a valid date and time.
std::optional<std::chrono::sys_seconds> parse(std::string_view text);

}  // namespace kestrune::Iso8601
