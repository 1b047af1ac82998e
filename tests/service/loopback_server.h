#pragma once

#include "service/cloud_server.h"
#include "service/kestrune_api.h"
#include "service/launch_store.h"
#include "fakes/fake_clock.h"
#include "fakes/raw_http.h"
#include "fakes/scripted_mind.h"
#include "fakes/temp_data_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A server in the test's process on 127.0.0.1 and a port the system chose, over a scripted model
// and a temporary data folder.
class LoopbackServerTest : public testing::Test {
protected:
    // Without places, the site and the disk images are looked for from the working folder.
    void startServer(kestrune::CloudServer::Limits limits = {}, std::optional<kestrune::SiteFiles::Places> places = std::nullopt) {
        server_ = std::make_unique<kestrune::CloudServer>(api_, clock_, kestrune::CloudServer::Listening{}, &launch_, std::nullopt,
                                                          places.value_or(kestrune::SiteFiles::Places::current(std::nullopt)), limits);
        ASSERT_TRUE(server_->start());
        ASSERT_NE(server_->port(), 0);
    }
    std::uint16_t port() const { return server_->port(); }
    // A working folder whose "dist" holds a sparse disk image of `size` bytes, far larger than
    // what the sockets between the two ends can hold; the places to give startServer().
    kestrune::SiteFiles::Places placesWithImage(std::uintmax_t size) const {
        const auto working = home_.root() / "working";
        const auto image = working / "dist" / "Kestrune-darwin-universal.dmg";
        std::filesystem::create_directories(image.parent_path());
        std::ofstream(image).close();
        std::filesystem::resize_file(image, size);
        return {working, working};
    }

    TempDataHome home_;
    kestrune::FakeClock clock_;
    kestrune::ScriptedMind mind_;
    kestrune::KestruneAPI api_{home_.root() / "KestruneCloud", mind_, "Gemini 3.5 Flash", clock_, kestrune::KestruneAPI::LocalOpen::refused};
    kestrune::LaunchStore launch_{home_.root() / "KestruneCloud"};
    std::unique_ptr<kestrune::CloudServer> server_;
};

