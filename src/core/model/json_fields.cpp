/*
 * Words the failures of the field readers and holds the lookup and Base64 readers that need no
 * template. The failure functions only build the error; the caller throws it. Both byte readers go
 * through detail::find(), directly or by way of required().
 */
#include "core/model/json_fields.h"

#include "platform/base64.h"
#include "platform/text.h"

namespace kestrune {

KestruneError JsonFields::missing(std::string_view key) {
    return KestruneError("The " + Text::quoted(key) + " field is missing.");
}

KestruneError JsonFields::mistyped(std::string_view key) {
    return KestruneError("The " + Text::quoted(key) + " field has the wrong type.");
}

KestruneError JsonFields::unknownValue(std::string_view key) {
    return KestruneError("The " + Text::quoted(key) + " field holds an unknown value.");
}

KestruneError JsonFields::unknownText(std::string_view text) {
    return KestruneError("The value " + Text::quoted(text) + " is not one Kestrune knows.");
}

KestruneError JsonFields::notText() {
    return KestruneError("The value is not a text.");
}

KestruneError JsonFields::notAnObject() {
    return KestruneError("The record is not a JSON object.");
}

KestruneError JsonFields::notJson() {
    return KestruneError("The data is not valid JSON.");
}

KestruneError JsonFields::unreadable() {
    return KestruneError("Kestrune couldn't read the record.");
}

// Null means the key is absent; a key holding JSON null gives a pointer to that null, so callers
// that accept both must test both. The pointer refers into `object` and lasts only while that
// element does.
const nlohmann::json* JsonFields::detail::find(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) throw notAnObject();
    const auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

std::string JsonFields::requiredBytes(const nlohmann::json& object, std::string_view key) {
    auto bytes = Base64::decode(required<std::string>(object, key));
    if (!bytes) throw KestruneError("The " + Text::quoted(key) + " field is not valid Base64.");
    return std::move(*bytes);
}

std::optional<std::string> JsonFields::optionalBytes(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = detail::find(object, key);
    // Null has to be caught here, because requiredBytes() would refuse it as mistyped.
    if (!value || value->is_null()) return std::nullopt;
    return requiredBytes(object, key);
}

}  // namespace kestrune
