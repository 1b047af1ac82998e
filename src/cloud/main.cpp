#include "core/model/env_file.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/error_output.h"
#include "platform/http_client.h"
#include "service/cloud_server.h"
#include "service/data_folder.h"
#include "service/kestrune_api.h"
#include "service/launch_store.h"
#include "service/service_settings.h"
#include "service/site_files.h"
#include "service/providers/chatgpt_mind.h"
#include "service/providers/gemini_mind.h"
#include "service/providers/keyed_mind.h"
#include "service/providers/routed_mind.h"

#include <unistd.h>

#include <csignal>
#include <exception>
#include <string>

using namespace kestrune;

namespace {

// Builds every object, starts the server and serves until the process is terminated; answers
// the exit status only when the server cannot listen.
int serve(int argc, char** argv) {
    // Every object lives until the process ends; each is built once, in this order. The .env
    // files are loaded for code that asks for them by name; no setting below is read through them.
    EnvFile::load();
    // The environment is read here, once; every object below takes what it needs of it.
    const auto settings = ServiceSettings::from(Environment::snapshot());
    // The service's stores and the model ledger keep their files here. It is made owner-only, and
    // what a save cut short by the end of an earlier run left behind is cleared away.
    const auto& directory = settings.folder;
    DataFolder::prepare(directory);
    const auto localOpen = settings.localOpen ? KestruneAPI::LocalOpen::allowed : KestruneAPI::LocalOpen::refused;

    SystemClock clock;
    CurlHttpClient http;
    // A missing key is empty: the provider refuses its rounds with its own sentence. The ChatGPT
    // provider has no key of its own; each round brings the user's token.
    GeminiMind gemini(http, settings.gemini.baseUrl, settings.gemini.key, "gemini-3.5-flash");
    KeyedMind openAI(http, KeyedApi::openAI, settings.openAI.baseUrl, settings.openAI.key, "gpt-4.1-mini");
    KeyedMind anthropic(http, KeyedApi::anthropic, settings.anthropic.baseUrl, settings.anthropic.key, "claude-sonnet-5");
    ChatGPTMind chatGPT(http, settings.chatGPT.baseUrl, "", "gpt-6.1-sol");
    RoutedMind routed(gemini, openAI, anthropic, chatGPT);
    KestruneAPI api(directory, routed, "Gemini 3.5 Flash", clock, localOpen);
    LaunchStore launch(directory);

    const auto port = settings.port;
    const auto& address = settings.address;
    // The site and the disk images are looked for in the working folder, then beside the program.
    const auto places = SiteFiles::Places::current(argc > 0 ? std::optional<std::string_view>(argv[0]) : std::nullopt);
    CloudServer server(api, clock, {port, address, settings.adminKey}, &launch, std::nullopt, places);
    if (!server.start()) {
        ErrorOutput::write("Kestrune Cloud can't listen on " + address + ":" + std::to_string(port) + ".\n");
        return 1;
    }

    const auto origin = address + ":" + std::to_string(server.port());
    std::string banner = "Kestrune Cloud is listening on " + origin + "\n";
    banner += "Site    http://" + origin + "/\n";
    banner += "Launch  http://" + origin + "/admin\n";
    if (address != "127.0.0.1") banner += "Hosted mode: terminate TLS at the proxy. Unset KESTRUNE_DEV_OPEN. Set KESTRUNE_ADMIN.\n";
    ErrorOutput::write(banner);

    // The server's threads serve until the process is terminated; there is no shutdown path.
    while (true) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    // Writes to a peer that has gone must fail, not end the process; the server also sends with
    // MSG_NOSIGNAL, this covers every other write.
    std::signal(SIGPIPE, SIG_IGN);
    // A failure while the service is built ends it like a port it cannot listen on: one line and a
    // non-zero status, never an abort.
    try {
        return serve(argc, argv);
    } catch (const std::exception& error) {
        ErrorOutput::write(std::string("Kestrune Cloud couldn't start: ") + error.what() + "\n");
    } catch (...) {
        ErrorOutput::write("Kestrune Cloud couldn't start.\n");
    }
    return 1;
}
