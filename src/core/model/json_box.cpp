#include "core/model/json_box.h"

#include <cmath>

#include "platform/json_text.h"

namespace kestrune {

namespace {

bool allFinite(const nlohmann::json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (!allFinite(element)) return false;
        }
    }
    return true;
}

}  // namespace

std::string JSONBox::encodeJson(const nlohmann::json& value) {
    // nlohmann writes a NaN or an infinity as null, which would come back as a different record.
    if (!allFinite(value)) throw KestruneError("Kestrune can't write a number that is not finite.");
    return JsonText::dump(value);
}

nlohmann::json JSONBox::decodeJson(std::string_view bytes) {
    auto value = JsonText::parse(bytes);
    if (!value) throw JsonFields::notJson();
    return std::move(*value);
}

}  // namespace kestrune
