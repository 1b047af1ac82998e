/*
 * Turns parsed JSON into typed values, putting a default in place of whatever is absent or of the
 * wrong type. The public readers reach their keys through member(), directly or by way of
 * stringAt(), and check the stored type before taking the value. The helpers that return pointers
 * point into the caller's JSON, and a copy is made when a result is built. host() and results()
 * are put together from the smaller readers and so share their tolerance. No state is kept between
 * calls.
 */
#include "service/body_readers.h"

#include "platform/decimal.h"

#include <cmath>

namespace kestrune {

namespace {

// The pointer refers into `body`, so it must not outlive it. A key that holds JSON null gives a
// valid pointer to a null value, which is why callers still check the type.
const nlohmann::json* member(const nlohmann::json& body, std::string_view key) {
    if (!body.is_object()) return nullptr;
    const auto found = body.find(key);
    return found == body.end() ? nullptr : &*found;
}

const std::string* stringAt(const nlohmann::json& body, std::string_view key) {
    const auto* value = member(body, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// Keeps an empty string apart from a missing one, which text() cannot: "" gives a present, empty
// value.
std::optional<std::string> optionalText(const nlohmann::json& body, std::string_view key) {
    const auto* value = stringAt(body, key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// The integer part of a JSON number, or none when it lies outside the 64-bit range (a double such
// as 1e300 or an unsigned value above the signed maximum) or is not finite.
std::optional<std::int64_t> integerPart(const nlohmann::json& value) {
    // is_number_integer() is also true for unsigned values. Without the second test 2^63 would be
    // converted to a negative number here and never reach the range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        // Truncated first, so 2.9 gives 2 and -2.9 gives -2. The cast has to follow the range
        // test, as casting a double that doesn't fit is undefined.
        const double truncated = std::trunc(value.get<double>());
        // -2^63 is exact in a double; 2^63 is the first value out of range. NaN fails both tests.
        if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return std::nullopt;
        return static_cast<std::int64_t>(truncated);
    }
    return std::nullopt;
}

}  // namespace

std::string BodyReaders::text(const nlohmann::json& body, std::string_view key) {
    const auto* value = stringAt(body, key);
    return value ? *value : std::string();
}

std::string BodyReaders::text(const nlohmann::json& body, std::string_view key, std::string_view fallback) {
    const auto* value = stringAt(body, key);
    return value && !value->empty() ? *value : std::string(fallback);
}

std::int64_t BodyReaders::integer(const nlohmann::json& body, std::string_view key) {
    const auto* value = member(body, key);
    if (!value) return 0;
    // Booleans are handled here because integerPart() gives none for them, which would turn true
    // into 0.
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    // Text that doesn't parse gives 0, so a caller can't tell it from "0" or a missing key.
    if (value->is_string()) return Decimal::parse(value->get_ref<const std::string&>()).value_or(0);
    return integerPart(*value).value_or(0);
}

bool BodyReaders::boolean(const nlohmann::json& body, std::string_view key) {
    const auto* value = member(body, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::vector<std::string> BodyReaders::textList(const nlohmann::json& body, std::string_view key) {
    const auto* value = member(body, key);
    if (!value || !value->is_array()) return {};
    std::vector<std::string> list;
    list.reserve(value->size());
    for (const auto& element : *value) {
        // One wrong element discards the whole list: ["a", 1, "b"] gives no entries, not two.
        if (!element.is_string()) return {};
        list.push_back(element.get<std::string>());
    }
    return list;
}

nlohmann::json BodyReaders::object(const nlohmann::json& body, std::string_view key) {
    const auto* value = member(body, key);
    return value && value->is_object() ? *value : nlohmann::json::object();
}

HostContext BodyReaders::host(const nlohmann::json& context) {
    const auto* rawKind = stringAt(context, "kind");
    // An unknown kind is derived from the application, as a missing one is.
    auto host = HostContext::make(text(context, "bundleID"), text(context, "appName", "this application"),
                                  rawKind ? hostKindFromRaw(*rawKind) : std::nullopt);
    host.windowTitle = optionalText(context, "windowTitle");
    host.focus = optionalText(context, "focus");
    host.selectedText = optionalText(context, "selectedText");
    // A list has no absent state: missing, mistyped and mixed arrays all leave it empty.
    host.finderPaths = textList(context, "finderPaths");
    host.finderDirectory = optionalText(context, "finderDirectory");
    host.glyphsFamily = optionalText(context, "glyphsFamily");
    host.glyphsMaster = optionalText(context, "glyphsMaster");
    // Only a number counts; a string of digits or a boolean leaves the count absent.
    if (const auto* count = member(context, "glyphCount"); count && count->is_number()) host.glyphCount = integerPart(*count);
    host.selectedGlyphs = textList(context, "selectedGlyphs");
    host.bridgeAvailable = boolean(context, "bridgeAvailable");
    host.documentText = optionalText(context, "documentText");
    host.session = optionalText(context, "session");
    host.linked = optionalText(context, "linked");
    host.documentPath = optionalText(context, "documentPath");
    host.selectionSummary = optionalText(context, "selectionSummary");
    return host;
}

std::vector<CloudResult> BodyReaders::results(const nlohmann::json& body) {
    const auto* value = member(body, "results");
    if (!value || !value->is_array()) return {};
    std::vector<CloudResult> list;
    list.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_object()) return {};
        // Missing fields don't reject an element: {} becomes a result with empty name and text and
        // no image.
        list.push_back({text(element, "name"), text(element, "result"), optionalText(element, "image")});
    }
    return list;
}

}  // namespace kestrune
