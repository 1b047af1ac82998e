#include "core/model/env_file.h"
#include "platform/data_paths.h"
#include "platform/environment.h"
#include "service/cloud_server.h"
#include "service/listen_settings.h"

#include <unistd.h>

#include <csignal>
#include <string>

using namespace kestrune;

namespace {

// Standard error unbuffered and in one write, so that a reader sees the banner whole.
void writeError(const std::string& text) {
    std::string_view left(text);
    while (!left.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, left.data(), left.size());
        if (written <= 0) return;
        left.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

int main() {
    // Writes to a peer that has gone must fail, not end the process; the server also sends with
    // MSG_NOSIGNAL, this covers every other write.
    std::signal(SIGPIPE, SIG_IGN);

    EnvFile::load();
    // The service's stores and the model ledger keep their files here.
    [[maybe_unused]] const auto directory = DataPaths::serviceFolder();

    const auto environment = Environment::snapshot();
    const auto port = ListenSettings::port(environment);
    const auto address = ListenSettings::address(environment);
    CloudServer server(port);
    if (!server.start()) {
        writeError("Kestrune Cloud can't listen on " + address + ":" + std::to_string(port) + ".\n");
        return 1;
    }

    const auto origin = address + ":" + std::to_string(server.port());
    std::string banner = "Kestrune Cloud is listening on " + origin + "\n";
    banner += "Site    http://" + origin + "/\n";
    banner += "Launch  http://" + origin + "/admin\n";
    if (address != "127.0.0.1") banner += "Hosted mode: terminate TLS at the proxy. Unset KESTRUNE_DEV_OPEN. Set KESTRUNE_ADMIN.\n";
    writeError(banner);

    // The server's threads serve until the process is terminated; there is no shutdown path.
    while (true) ::pause();
}
