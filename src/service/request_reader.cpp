#include "service/request_reader.h"

#include "platform/crypto.h"
#include "platform/http_head.h"
#include "platform/json_text.h"
#include "platform/text.h"
#include "platform/url.h"

#include <algorithm>
#include <cstring>

namespace kestrune {

namespace {

constexpr std::string_view blankLine = "\r\n\r\n";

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

// Whether arrays and objects stand more than `levels` deep, brackets inside strings aside. One pass
// without allocating, so that it costs nothing like the parse it spares.
bool nestsDeeperThan(std::string_view json, int levels) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > levels) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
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
    const auto length = HttpHead::contentLength(headerText(received.substr(0, end)));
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

RequestReader::RequestLine RequestReader::requestLine(std::string_view header) {
    RequestLine out;
    HttpHead::forEachLine(header, [&](std::string_view line) {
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

std::optional<std::string> RequestReader::bearer(std::string_view header) {
    std::optional<std::string> token;
    HttpHead::forEachLine(header, [&](std::string_view line) {
        if (!HttpHead::names(line, "Authorization")) return false;
        const auto value = HttpHead::value(line);
        if (!HttpHead::beginsFolded(value, "bearer ")) return false;
        token = value.substr(7);
        return true;
    });
    return token;
}

bool RequestReader::allowsAdmin(std::string_view header, std::string_view adminKey) {
    if (adminKey.empty()) return false;
    const auto presented = HttpHead::field(header, "X-Admin");
    // The key is a password: compared in time that does not reveal how much of it matched.
    return presented && Crypto::equalSecrets(*presented, adminKey);
}

nlohmann::json RequestReader::bodyObject(std::string_view body) {
    if (nestsDeeperThan(body, maxNesting)) return nlohmann::json::object();
    return JsonText::lenient(body, JsonText::Shape::object);
}

RequestReader::Parsed RequestReader::parse(std::string_view headerBytes, std::string_view body, std::string_view adminKey) {
    const auto header = headerText(headerBytes);
    auto line = requestLine(header);
    Parsed parsed;
    parsed.method = std::move(line.method);
    parsed.path = pathOnly(line.target);
    parsed.query = queryItems(line.target);
    parsed.token = bearer(header);
    parsed.admin = allowsAdmin(header, adminKey);
    parsed.body = body;
    return parsed;
}

}  // namespace kestrune
