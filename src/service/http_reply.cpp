/*
 * Builds complete HTTP/1.1 replies as strings, with no state between calls. http() serialises a
 * JSON value and hands it to httpBytes(), which writes the status line, headers and body.
 * failure() turns a caught exception into a reply by the same path, and headersOnly() cuts a
 * finished reply short.
 */
#include "service/http_reply.h"

#include "service/service_error.h"
#include "platform/json_text.h"

namespace kestrune {

std::string_view HttpReply::reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    default: return "Error";
    }
}

std::string HttpReply::httpBytes(int status, std::string_view type, std::string_view body) {
    std::string out;
    // Room for the body plus the headers, about 230 bytes for a JSON reply, so the appends seldom
    // reallocate; a longer type only makes the string grow.
    out.reserve(256 + body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reason(status);
    out += "\r\nContent-Type: ";
    out += type;
    out += "\r\nContent-Length: ";
    // The length counts bytes, not characters: "é" in UTF-8 adds 2.
    out += std::to_string(body.size());
    // X-Admin is named here because a browser's preflight check refuses a cross-origin request
    // with a custom header that the reply does not list.
    out += "\r\nAccess-Control-Allow-Origin: *"
           "\r\nAccess-Control-Allow-Headers: Content-Type, X-Admin"
           "\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS"
           "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

std::string HttpReply::http(int status, const nlohmann::json& table) {
    return httpBytes(status, "application/json", JsonText::dump(table));
}

std::string HttpReply::failure(const std::exception_ptr& error) {
    try {
        // Rethrowing lets the catch clauses sort the error by type; a null pointer skips them and
        // reaches the 500 below.
        if (error) std::rethrow_exception(error);
    } catch (const ServiceError& serviceError) {
        return http(serviceError.status(), {{"error", serviceError.message()}});
    } catch (...) {
        // Any other failure is answered with the general sentence; its own text may be internal.
    }
    return http(500, {{"error", couldNotFinish}});
}

std::string HttpReply::headersOnly(std::string_view reply) {
    const auto end = reply.find("\r\n\r\n");
    // The 4 keeps the blank line that ends the headers. Content-Length still gives the size of the
    // body that was cut off.
    return std::string(end == std::string_view::npos ? reply : reply.substr(0, end + 4));
}

}  // namespace kestrune
