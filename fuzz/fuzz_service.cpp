#include "fuzz_service.h"

#include "fuzz_check.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "service/cloud_server.h"
#include "service/kestrune_api.h"
#include "service/launch_store.h"
#include "service/providers/chatgpt_mind.h"
#include "service/providers/gemini_mind.h"
#include "service/providers/keyed_mind.h"
#include "service/providers/routed_mind.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace kestrune {

namespace {

// A loopback port with a socket bound to it that never listens: every connection is refused, and
// no other program can take the port while the fuzzer runs.
std::uint16_t refusingPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        FuzzCheck::fail("Can't bind the refusing port.");
    return ntohs(address.sin_port);
}

// The data folder the platform names, set before anything is built, and the files the service
// serves: a site with a folder, a link to a file outside it and a link to the folder above it, and a
// disk image.
std::filesystem::path prepare() {
    const auto root = FuzzCheck::scratchFolder();
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    Files::ensureFolder(root / "site" / "docs");
    Files::writeAtomically(root / "site" / "index.html", "<p>Kestrune</p>");
    Files::writeAtomically(root / "site" / "docs" / "guide.txt", "guide");
    Files::writeAtomically(root / "secret.txt", FuzzService::secretText);
    std::filesystem::create_symlink(root / "secret.txt", root / "site" / "leak.txt");
    std::filesystem::create_directory_symlink(root, root / "site" / "up");
    Files::ensureFolder(root / "dist");
    Files::writeAtomically(root / "dist" / "Kestrune-darwin-universal.dmg", std::string(100'000, 'd'));
    return root;
}

struct Service {
    // Every model API is an address that refuses connections.
    explicit Service(const std::filesystem::path& root)
        : directory(root / "data" / "KestruneCloud"),
          model("http://127.0.0.1:" + std::to_string(refusingPort())),
          gemini(http, model, "fuzz-gemini-key", "gemini-3.5-flash"),
          openAI(http, KeyedApi::openAI, model, "fuzz-openai-key", "gpt-4.1-mini"),
          anthropic(http, KeyedApi::anthropic, model, "fuzz-anthropic-key", "claude-sonnet-5"),
          chatGPT(http, model, "", "gpt-6.1-sol"),
          routed(gemini, openAI, anthropic, chatGPT),
          api(directory, routed, "Gemini 3.5 Flash", clock, KestruneAPI::LocalOpen::allowed),
          launch(directory),
          server(api, clock, {0, "127.0.0.1", std::string(FuzzService::adminKey)}, &launch, root / "site", SiteFiles::Places{root, root}),
          live{server, api.open().token} {}

    const std::filesystem::path directory;
    const std::string model;
    SystemClock clock;
    CurlHttpClient http;
    GeminiMind gemini;
    KeyedMind openAI;
    KeyedMind anthropic;
    ChatGPTMind chatGPT;
    RoutedMind routed;
    KestruneAPI api;
    LaunchStore launch;
    const CloudServer server;
    const FuzzService::Live live;
};

}  // namespace

const FuzzService::Live& FuzzService::get() {
    static const Service* const built = new Service(prepare());
    return built->live;
}

}  // namespace kestrune
