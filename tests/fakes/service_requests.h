#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fakes/raw_http.h"

// The requests the desktop client sends the service, as raw bytes on a connection of their own:
// a JSON body with its length, and the session token as a bearer token when there is one.
struct ServiceReply {
    RawReply raw;
    nlohmann::json json;  // the body as JSON; null when it is not JSON
};

inline std::string serviceRequest(std::string_view method, std::string_view path, const nlohmann::json& body = nullptr,
                                  const std::optional<std::string>& token = std::nullopt) {
    const std::string text = body.is_null() ? std::string() : body.dump();
    std::string request = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (token) request += "Authorization: Bearer " + *token + "\r\n";
    if (!text.empty()) request += "Content-Type: application/json\r\n";
    request += "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
    return request;
}

// The same request as the administrator sends it, with the key in X-Admin.
inline std::string adminServiceRequest(std::string_view key, std::string_view method, std::string_view path,
                                       const nlohmann::json& body = nullptr) {
    auto request = serviceRequest(method, path, body);
    request.insert(request.find("\r\n") + 2, "X-Admin: " + std::string(key) + "\r\n");
    return request;
}

inline ServiceReply callService(std::uint16_t port, std::string_view method, std::string_view path, const nlohmann::json& body = nullptr,
                                const std::optional<std::string>& token = std::nullopt) {
    ServiceReply reply{parseReply(rawExchange(port, serviceRequest(method, path, body, token))), nullptr};
    reply.json = nlohmann::json::parse(reply.raw.body, nullptr, false);
    if (reply.json.is_discarded()) reply.json = nullptr;
    return reply;
}
