#pragma once

#include <string>
#include <string_view>

namespace kestrune {
class CloudServer;
}

// The service as main() wires it, over a scratch data folder, for the request fuzzer.
namespace kestrune::FuzzService {

// The text of a file outside the site folder, which a link inside it points to: no reply may carry it.
inline constexpr std::string_view secretText = "kestrune fuzz secret outside the site";
// The administrator's key the server listens with.
inline constexpr std::string_view adminKey = "fuzz-admin-key";

struct Live {
    const CloudServer& server;
    std::string token;  // a live session of the local account
};

// Built on first use and never destroyed: the fuzzer may end the process from any thread.
const Live& get();

}  // namespace kestrune::FuzzService
