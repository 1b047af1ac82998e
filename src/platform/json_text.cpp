#include "platform/json_text.h"

#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace kestrune {

std::string JsonText::dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsonText::append(std::string& out, const nlohmann::json& value) {
    nlohmann::detail::serializer<nlohmann::json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                         nlohmann::json::error_handler_t::replace);
    writer.dump(value, false, false, 0);
}

void JsonText::appendQuoted(std::string& out, std::string_view text) {
    const bool beyondAscii = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (beyondAscii && !Text::isUtf8(text)) {
        append(out, nlohmann::json(std::string(text)));
        return;
    }
    // The escapes dump writes: the short ones where JSON has them, \u00xx for the other control
    // bytes; everything else, UTF-8 beyond ASCII included, goes as it is.
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(text.data() + run, at - run);
        run = at + 1;
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

std::size_t JsonText::quotedSize(std::string_view text) {
    // The bytes each byte adds beyond itself when dumped; bytes beyond ASCII may be invalid UTF-8,
    // which dump replaces, so a text holding one is left to dump.
    static constexpr auto extra = [] {
        std::array<unsigned char, 256> table{};
        for (int byte = 0; byte < 0x20; ++byte) table[byte] = 5;  // \u00XX
        for (const char escaped : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) table[static_cast<unsigned char>(escaped)] = 1;
        for (int byte = 0x80; byte < 0x100; ++byte) table[byte] = 0xFF;
        return table;
    }();
    // Eight bytes at a time first: a word with no control byte, quote, backslash or byte beyond
    // ASCII adds nothing, and a screenshot's Base64 is made of such words only.
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto below = [](std::uint64_t word, std::uint64_t n) { return (word - ones * n) & ~word & highs; };
    const auto holds = [&below](std::uint64_t word, std::uint64_t n) { return below(word ^ (ones * n), 1); };
    std::size_t size = text.size() + 2, at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if ((word & highs) || below(word, 0x20) || holds(word, '"') || holds(word, '\\')) break;
    }
    for (; at < text.size(); ++at) {
        const unsigned char added = extra[static_cast<unsigned char>(text[at])];
        if (added == 0xFF) return dump(nlohmann::json(std::string(text))).size();
        size += added;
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
