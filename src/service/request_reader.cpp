#include "service/request_reader.h"

#include "platform/crypto.h"
#include "platform/decimal.h"
#include "platform/environment.h"
#include "platform/json_text.h"
#include "platform/text.h"
#include "platform/url.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrune {

namespace {

constexpr std::string_view blankLine = "\r\n\r\n";

// Calls `visit` with each non-empty line of the header text until it answers true.
template <class Visit>
void forEachLine(std::string_view header, Visit visit) {
    while (!header.empty()) {
        const auto end = header.find("\r\n");
        const auto line = header.substr(0, end);
        if (!line.empty() && visit(line)) return;
        if (end == std::string_view::npos) return;
        header.remove_prefix(end + 2);
    }
}

// Header names and the bearer scheme are ASCII, so ASCII folding decides what a full
// lower-casing would.
bool startsWithFolded(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t at = 0; at < lowerPrefix.size(); ++at) {
        char c = text[at];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[at]) return false;
    }
    return true;
}

std::string foldedName(std::string_view name) {
    std::string out(name);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The value of a header line: the text after its first colon, spaces and tabs trimmed.
std::string lineValue(std::string_view line) {
    const auto colon = line.find(':');
    return Text::trimSpacesAndTabs(colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1));
}

std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    while (true) {
        const auto end = text.find(separator);
        const auto piece = text.substr(0, end);
        if (!piece.empty()) out.push_back(piece);
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

RequestReader::Frame RequestReader::frame(std::string_view received, std::size_t searchFrom) {
    Frame frame;
    const auto end = received.find(blankLine, std::min(searchFrom, received.size()));
    if (end == std::string_view::npos) {
        // The read that crosses the limit may still complete a request; only a buffer that holds
        // the limit and no blank line is given up on.
        if (received.size() >= maxBytes) frame.state = Frame::State::refused;
        return frame;
    }
    const auto length = contentLength(headerText(received.substr(0, end)));
    const std::size_t headerAndBlank = end + blankLine.size();
    // Compared by subtraction so that no sum can overflow.
    if (length < 0 || headerAndBlank > maxBytes || static_cast<std::uint64_t>(length) > maxBytes - headerAndBlank) {
        frame.state = Frame::State::refused;
        return frame;
    }
    frame.headerKnown = true;
    frame.headerLength = end;
    frame.bodyLength = static_cast<std::size_t>(length);
    frame.state = received.size() >= frame.total() ? Frame::State::whole : Frame::State::partial;
    return frame;
}

std::string_view RequestReader::headerText(std::string_view headerBytes) {
    return Text::isUtf8(headerBytes) ? headerBytes : std::string_view();
}

std::int64_t RequestReader::contentLength(std::string_view header) {
    std::int64_t length = 0;
    forEachLine(header, [&](std::string_view line) {
        if (!startsWithFolded(line, "content-length:")) return false;
        const auto value = lineValue(line);
        if (const auto number = Decimal::parse(value)) {
            length = *number;
        } else {
            const bool negative = !value.empty() && value.front() == '-';
            const auto digits = std::string_view(value).substr(!value.empty() && (value.front() == '+' || negative) ? 1 : 0);
            const bool onlyDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
            if (onlyDigits) length = negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
        return true;
    });
    return length;
}

RequestReader::RequestLine RequestReader::requestLine(std::string_view header) {
    RequestLine out;
    forEachLine(header, [&](std::string_view line) {
        const auto words = pieces(line, ' ');
        if (!words.empty()) out.method = std::string(words[0]);
        if (words.size() > 1) out.target = std::string(words[1]);
        return true;
    });
    return out;
}

std::string RequestReader::pathOnly(std::string_view target) {
    const auto parts = pieces(target, '?');
    return std::string(parts.empty() ? target : parts.front());
}

std::map<std::string, std::string> RequestReader::queryItems(std::string_view target) {
    std::map<std::string, std::string> items;
    const auto parts = pieces(target, '?');
    if (parts.size() < 2) return items;
    for (auto item : pieces(parts[1], '&')) {
        // Leading "=" characters are skipped, so the split is at the first "=" after a key character.
        item.remove_prefix(std::min(item.find_first_not_of('='), item.size()));
        if (item.empty()) continue;
        const auto equals = item.find('=');
        // A broken escape or a result that is not UTF-8 makes the whole part empty.
        auto key = Url::percentDecoded(item.substr(0, equals)).value_or(std::string());
        if (key.empty()) continue;
        items[std::move(key)] =
            equals == std::string_view::npos ? std::string() : Url::percentDecoded(item.substr(equals + 1)).value_or(std::string());
    }
    return items;
}

std::optional<std::string> RequestReader::header(std::string_view header, std::string_view name) {
    const auto prefix = foldedName(name) + ":";
    std::optional<std::string> value;
    forEachLine(header, [&](std::string_view line) {
        if (!startsWithFolded(line, prefix)) return false;
        value = lineValue(line);
        return true;
    });
    return value;
}

std::optional<std::string> RequestReader::bearer(std::string_view header) {
    std::optional<std::string> token;
    forEachLine(header, [&](std::string_view line) {
        if (!startsWithFolded(line, "authorization:")) return false;
        const auto value = lineValue(line);
        if (!startsWithFolded(value, "bearer ")) return false;
        token = value.substr(7);
        return true;
    });
    return token;
}

bool RequestReader::allowsAdmin(std::string_view header) {
    const auto key = Environment::get("KESTRUNE_ADMIN");
    if (!key || key->empty()) return false;
    const auto presented = RequestReader::header(header, "X-Admin");
    // The key is a password: compared in time that does not reveal how much of it matched.
    return presented && Crypto::equalSecrets(*presented, *key);
}

nlohmann::json RequestReader::bodyObject(std::string_view body) {
    auto value = JsonText::parse(body);
    if (!value || !value->is_object()) return nlohmann::json::object();
    return std::move(*value);
}

RequestReader::Parsed RequestReader::parse(std::string_view headerBytes, std::string_view body) {
    const auto header = headerText(headerBytes);
    auto line = requestLine(header);
    Parsed parsed;
    parsed.method = std::move(line.method);
    parsed.path = pathOnly(line.target);
    parsed.query = queryItems(line.target);
    parsed.token = bearer(header);
    parsed.admin = allowsAdmin(header);
    parsed.json = bodyObject(body);
    return parsed;
}

}  // namespace kestrune
