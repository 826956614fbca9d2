// The stand-alone window's commands from the movie's FlashCall requests.
#include <gtest/gtest.h>

#include <string>

#include "game/flash_dialog_commands.h"

namespace {

// The command is what stands between the first two double quotes: !2 in the first request, whose
// later returntype value plays no part.
TEST(FlashCallCommand, FirstDoubleQuotedText) {
    struct Case {
        std::string request;
        bool found;
        std::string command;
    };
    // An empty pair of quotes counts as found, a lone quote does not, and 100 letters are cut to
    // 63.
    const Case cases[] = {
        {"<invoke name=\"!2\" returntype=\"xml\"><arguments></arguments></invoke>", true, "!2"},
        {"<invoke name=\"quit\"/>", true, "quit"},
        {"\"\"", true, ""},
        {"<invoke name=\"quit/>", false, ""},
        {"no quotes", false, ""},
        {"", false, ""},
        {"\"" + std::string(100, 'a') + "\"", true, std::string(63, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // A marker no request contains, so that a failed lookup is seen to leave the output alone.
        std::string command = "unchanged";
        EXPECT_EQ(game::FlashCallCommand(c.request, &command), c.found);
        EXPECT_EQ(command, c.found ? c.command : "unchanged");
    }
}

TEST(ParseFlashCommand, Table) {
    using game::FlashCommand;
    struct Case {
        const char* command;
        FlashCommand kind;
        size_t link;
    };
    // Numbers are read as values, so !02 is link 2, while one too long for an integer is refused;
    // words must match whole and in lower case, so a trailing blank spoils end.
    const Case cases[] = {
        {"!2", FlashCommand::kOpenLink, 2}, {"!1", FlashCommand::kOpenLink, 1},
        {"!3", FlashCommand::kOpenLink, 3}, {"!02", FlashCommand::kOpenLink, 2},
        {"!4", FlashCommand::kNone, 0},     {"!0", FlashCommand::kNone, 0},
        {"!", FlashCommand::kNone, 0},      {"!x", FlashCommand::kNone, 0},
        {"!-1", FlashCommand::kNone, 0},    {"!99999999999999999999", FlashCommand::kNone, 0},
        {"quit", FlashCommand::kQuit, 0},   {"Quit", FlashCommand::kNone, 0},
        {"QUIT", FlashCommand::kNone, 0},   {"minimal", FlashCommand::kMinimise, 0},
        {"end", FlashCommand::kEnd, 0},     {"end ", FlashCommand::kNone, 0},
        {"start", FlashCommand::kNone, 0},  {"", FlashCommand::kNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        size_t link = 0;
        // The 3 is the highest link accepted: !3 opens link 3 and !4 is no command, with link
        // still 0.
        EXPECT_EQ(game::ParseFlashCommand(c.command, 3, &link), c.kind);
        EXPECT_EQ(link, c.link);
    }
}

}  // namespace
