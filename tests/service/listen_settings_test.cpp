/*
 * Checks how the listening port and address are chosen from environment variables, passed in as a
 * map so that the real environment plays no part. Both choices look at PORT first, and its mere
 * presence matters: an empty PORT gives the default port 47640 but still opens the address to
 * 0.0.0.0.
 */
#include "service/listen_settings.h"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(ListenSettingsTest, ChoosesThePort) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        Environment environment;
        std::uint16_t port;
    };
    // A port is one optional sign followed by digits, with nothing before or after, and its value
    // must lie within 0 to 65535. Thus "-0" is 0 and "008080" is 8080, while 65536, "-8080" and
    // text too long for an integer give the default instead of wrapping round.
    const Case cases[] = {
        {{}, 47640},
        {{{"PORT", "8080"}, {"KESTRUNE_PORT", "9000"}}, 8080},
        {{{"PORT", ""}, {"KESTRUNE_PORT", "9000"}}, 47640},     // a present PORT never falls back
        {{{"PORT", "abc"}, {"KESTRUNE_PORT", "9000"}}, 47640},
        {{{"KESTRUNE_PORT", "9000"}}, 9000},
        {{{"KESTRUNE_PORT", "+8080"}}, 8080},
        {{{"KESTRUNE_PORT", "-0"}}, 0},
        {{{"KESTRUNE_PORT", "0"}}, 0},
        {{{"KESTRUNE_PORT", "008080"}}, 8080},
        {{{"KESTRUNE_PORT", "65535"}}, 65535},
        {{{"KESTRUNE_PORT", "65536"}}, 47640},
        {{{"KESTRUNE_PORT", " 8080"}}, 47640},
        {{{"KESTRUNE_PORT", "8080 "}}, 47640},
        {{{"KESTRUNE_PORT", "-8080"}}, 47640},
        {{{"KESTRUNE_PORT", "-"}}, 47640},
        {{{"KESTRUNE_PORT", "+"}}, 47640},
        {{{"KESTRUNE_PORT", "++1"}}, 47640},
        {{{"KESTRUNE_PORT", ""}}, 47640},
        {{{"KESTRUNE_PORT", "99999999999999999999999"}}, 47640},
        {{{"KESTRUNE_PORT", "80.5"}}, 47640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.environment));
        EXPECT_EQ(ListenSettings::port(c.environment), c.port);
    }
}

TEST(ListenSettingsTest, ChoosesTheAddress) {
    using Environment = std::map<std::string, std::string>;
    const std::pair<Environment, std::string> cases[] = {
        {{}, "127.0.0.1"},
        {{{"PORT", ""}}, "0.0.0.0"},
        {{{"PORT", "abc"}, {"KESTRUNE_BIND", "localhost"}}, "0.0.0.0"},
        {{{"KESTRUNE_BIND", "any"}}, "0.0.0.0"},
        {{{"KESTRUNE_BIND", "0.0.0.0"}}, "0.0.0.0"},
        {{{"KESTRUNE_BIND", "ANY"}}, "127.0.0.1"},
        {{{"KESTRUNE_BIND", "localhost"}}, "127.0.0.1"},
        {{{"KESTRUNE_BIND", "::"}}, "127.0.0.1"},
        {{{"KESTRUNE_BIND", " any"}}, "127.0.0.1"},
        {{{"KESTRUNE_PORT", "8080"}}, "127.0.0.1"},
    };
    for (const auto& [environment, address] : cases) {
        SCOPED_TRACE(testing::PrintToString(environment));
        EXPECT_EQ(ListenSettings::address(environment), address);
    }
}
