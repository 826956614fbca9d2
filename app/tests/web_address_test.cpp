// Reading web addresses for the trust decisions: origins, hosts and the listed hosts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/base/web_address.h"

namespace {

TEST(OriginOf, SchemeHostAndPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/x", "http://h:80"},
        {"HTTP://H.Example:80/x", "http://h.example:80"},
        {"https://h", "https://h:443"},
        {"https://h:0443?q", "https://h:443"},
        {"http://user:pw@h:81#f", "http://h:81"},
        {"http://h\\x", "http://h:80"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"http://[::1]/", "http://[::1]:80"},
        {"http://h:8x/", ""},
        {"http:///x", ""},
        {"about:blank", ""},
        {"javascript:void(0)", ""},
        {"file:///C:/x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::OriginOf(c.first), c.second) << c.first;
    }
}

// In the fourth case the backslash ends the host, so the @ after it belongs to the path and
// evil.example is the host, not a user name.
TEST(HostOf, LowerCaseWithoutPortUserOrFinalDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://Game.Example:8080/x", "game.example"},
        {"https://game.example./", "game.example"},
        {"http://u:p@game.example/", "game.example"},
        {"http://evil.example\\@game.example/", "evil.example"},
        {"http://[::1]:81/", "[::1]"},
        {"http://h:8x/", ""},
        {"client://game.example/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::HostOf(c.first), c.second) << c.first;
    }
}

// Empty entries between commas are dropped, and the wildcard stays in the text as written.
TEST(ParseHostList, CommaSeparatedTrimmedLowerCase) {
    EXPECT_EQ(app::ParseHostList(" Game.example ,*.CDN.example.,, \t"),
              (std::vector<std::string>{"game.example", "*.cdn.example"}));
    EXPECT_TRUE(app::ParseHostList("").empty());
    EXPECT_TRUE(app::ParseHostList(" , ").empty());
}

}  // namespace
