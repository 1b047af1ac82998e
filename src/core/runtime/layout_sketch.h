#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

struct ApplicationHosts;

// Digests the model reads instead of raw layout data: the short text frames of the front
// document's first page and of its master, frames near the page edges first. Nothing here throws.
namespace Runtime {

// The sketch of the front document's first page, or "" for Finder, a bundle identifier that is
// not plain, no document, a failure or no answer within 3 seconds.
std::string layoutSketch(std::string_view bundleID, const ApplicationHosts& hosts);
// The sketch made of the sketch script's reply: one line per frame (at most 16) with its id,
// sample, point size, region of the page and place, frames near an edge first and shorter ones
// before longer; malformed lines are skipped one by one.
std::string layout(std::string_view reply);
// A frame's sample in double quotes (24 characters and "…" at most), or its character count
// ("1 character", "12 characters") when the sample holds nothing visible.
std::string layoutValue(std::string_view sample, std::int64_t chars);
// Whether the request reaches over a long document: every or each item, all of them, or a number
// of pages ("10 pages", "a 3-page layout").
bool longDocument(std::string_view request);

}  // namespace Runtime
}  // namespace kestrune
