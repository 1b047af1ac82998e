#include "core/access/bridge_request.h"

#include "platform/base64.h"
#include "platform/http_head.h"
#include "platform/json_text.h"
#include "platform/text.h"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::string_view blankLine = "\r\n\r\n";

// Whether the text equals the lower-case one once its ASCII letters are lower-cased.
bool equalsFolded(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && HttpHead::beginsFolded(text, lower);
}

// The stored bytes of a screenshot given bare or as a data address; none when it is not Base64.
std::optional<std::string> screenshotBytes(std::string_view text) {
    if (text.find("base64,") != std::string_view::npos) text = text.substr(text.rfind(',') + 1);
    return Base64::decode(text);
}

BrowserReply replyOf(const nlohmann::json& result) {
    BrowserReply reply;
    const auto string = [&](const char* key) -> std::optional<std::string> {
        const auto found = result.find(key);
        if (found == result.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    const auto ok = result.find("ok");
    reply.ok = ok != result.end() && ok->is_boolean() && ok->get<bool>();
    reply.page = string("page");
    reply.error = string("error");
    return reply;
}

}  // namespace

BridgeRequest::Frame BridgeRequest::advance(Frame frame, std::string_view received, std::size_t added) {
    if (!frame.headEnd) {
        const auto from = received.size() - std::min(added, received.size());
        const auto end = received.find(blankLine, from >= 3 ? from - 3 : 0);
        if (end != std::string_view::npos) {
            frame.headEnd = end;
            const auto length = HttpHead::contentLength(Text::repairedUtf8(received.substr(0, end)));
            // A negative length counts as none; one past the cap can never be whole.
            const auto bodyLength = static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0));
            const auto headAndBlank = end + blankLine.size();
            frame.total = bodyLength > mostBytes ? mostBytes + 1 : headAndBlank + static_cast<std::size_t>(bodyLength);
        }
    }
    if (frame.headEnd && received.size() >= frame.total && frame.total <= mostBytes)
        frame.state = Frame::State::whole;
    else if ((frame.headEnd && frame.total > mostBytes) || received.size() >= mostBytes)
        frame.state = Frame::State::tooLarge;
    else
        frame.state = Frame::State::partial;
    return frame;
}

std::string BridgeRequest::head(std::string_view received, const Frame& frame) {
    return Text::repairedUtf8(received.substr(0, frame.headEnd.value_or(0)));
}

std::string_view BridgeRequest::body(std::string_view received, const Frame& frame) {
    const auto from = frame.headEnd.value_or(0) + blankLine.size();
    return received.substr(std::min(from, received.size()), frame.total - std::min(from, frame.total));
}

BridgeRequest::Route BridgeRequest::route(std::string_view head, std::string_view origin, std::uint16_t port) {
    if (origin.empty() || HttpHead::field(head, "Origin") != origin) return Route::refused;
    // A web page that reaches this port under another name (a name of its own that resolves to
    // this computer) sends that name as the host; the extension sends this address.
    // Appended: GCC 12 at -O3 warns, wrongly, that `":" + port` copies over itself (-Wrestrict).
    std::string suffix = ":";
    suffix.append(std::to_string(port));
    bool allowed = true;
    HttpHead::forEachLine(head, [&](std::string_view line) {
        if (!HttpHead::names(line, "Host")) return false;
        const auto host = HttpHead::value(line);
        allowed = equalsFolded(host, "127.0.0.1" + suffix) || equalsFolded(host, "localhost" + suffix);
        return !allowed;
    });
    if (!allowed) return Route::refused;
    std::string_view line;
    HttpHead::forEachLine(head, [&](std::string_view first) {
        line = first;
        return true;
    });
    if (line.starts_with("OPTIONS")) return Route::preflight;
    if (line.find(" /poll") != std::string_view::npos) return Route::poll;
    if (line.find(" /result") != std::string_view::npos) return Route::result;
    return Route::unknown;
}

std::optional<BridgeRequest::Result> BridgeRequest::result(std::string_view body) {
    const auto parsed = JsonText::parse(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Result read;
    const auto id = parsed->find("id");
    if (id != parsed->end() && id->is_string()) read.id = id->get<std::string>();
    read.reply = replyOf(*parsed);
    const auto screenshot = parsed->find("screenshot");
    if (screenshot != parsed->end() && screenshot->is_string()) read.screenshot = screenshotBytes(screenshot->get_ref<const std::string&>());
    return read;
}

}  // namespace kestrune
