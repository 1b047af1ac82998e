#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {

// The service's error: a finished user-facing sentence and the HTTP status of the reply that
// carries it. The route table turns it into {"error": sentence} with that status.
class ServiceError : public std::runtime_error {
public:
    ServiceError(const std::string& message, int status) : std::runtime_error(message), status_(status) {}
    static ServiceError message(const std::string& message, int status) { return ServiceError(message, status); }

    std::string_view message() const { return what(); }
    int status() const { return status_; }
    bool operator==(const ServiceError& other) const { return status_ == other.status_ && message() == other.message(); }

private:
    int status_;
};

}  // namespace kestrune
