#include "platform/json_text.h"

namespace kestrune {

std::string JsonText::dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
