#include "platform/json_text.h"

namespace kestrune {

std::string JsonText::dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::size_t JsonText::quotedSize(std::string_view text) {
    std::size_t size = 2;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes beyond ASCII may be invalid UTF-8, which dump replaces: they are left to dump.
        if (byte >= 0x80) return dump(nlohmann::json(std::string(text))).size();
        if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t') {
            size += 2;
        } else {
            size += byte < 0x20 ? 6 : 1;  // other control characters as \u00XX
        }
    }
    return size;
}

std::size_t JsonText::dumpedSize(const nlohmann::json& value) {
    if (value.is_string()) return quotedSize(value.get_ref<const std::string&>());
    if (value.is_array()) {
        std::size_t size = value.empty() ? 2 : 1 + value.size();  // brackets and the commas between
        for (const auto& element : value) size += dumpedSize(element);
        return size;
    }
    if (value.is_object()) {
        std::size_t size = value.empty() ? 2 : 1 + value.size() * 2;  // braces, commas and colons
        for (const auto& [key, member] : value.items()) size += quotedSize(key) + dumpedSize(member);
        return size;
    }
    return dump(value).size();
}

std::string JsonText::dumpOrdered(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<nlohmann::json> JsonText::parse(std::string_view text) {
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

bool JsonText::hasShape(const nlohmann::json& value, Shape shape) {
    if (shape == Shape::object) return value.is_object();
    if (!value.is_array()) return false;
    for (const auto& element : value)
        if (!element.is_object()) return false;
    return true;
}

nlohmann::json JsonText::lenient(std::string_view text, Shape shape) {
    auto value = parse(text);
    if (value && hasShape(*value, shape)) return std::move(*value);
    return shape == Shape::object ? nlohmann::json::object() : nlohmann::json::array();
}

}  // namespace kestrune
