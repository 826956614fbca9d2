/*
 * Turns the movie's request text into an action in two stateless steps: the quoted name is cut
 * out, then matched against link numbers and fixed words.
 */
#include "game/flash_dialog_commands.h"

namespace game {

bool FlashCallCommand(const std::string& request, std::string* command) {
    size_t open = request.find('"');
    if (open == std::string::npos) {
        return false;
    }
    // Two adjacent quotes succeed with an empty command, which ParseFlashCommand answers with
    // kNone.
    size_t close = request.find('"', open + 1);
    if (close == std::string::npos) {
        return false;
    }
    *command = request.substr(open + 1, std::min(close - open - 1, kFlashCommandMax));
    return true;
}

FlashCommand ParseFlashCommand(const std::string& command, size_t linkCount, size_t* link) {
    if (command.size() > 1 && command[0] == '!' && command[1] >= '0' && command[1] <= '9') {
        size_t n = 0;
        // With 5 links, "!12" goes from 1 to 12 and stops as out of range. Text after the digits
        // is ignored, so "!2x" opens link 2.
        for (size_t i = 1; i < command.size() && command[i] >= '0' && command[i] <= '9'; ++i) {
            n = n * 10 + static_cast<size_t>(command[i] - '0');
            if (n > linkCount) {
                break;  // out of range whatever follows; no overflow
            }
        }
        if (n >= 1 && n <= linkCount) {
            *link = n;
            return FlashCommand::kOpenLink;
        }
    }
    if (command == "quit") {
        return FlashCommand::kQuit;
    }
    if (command == "minimal") {
        return FlashCommand::kMinimise;
    }
    if (command == "end") {
        return FlashCommand::kEnd;
    }
    return FlashCommand::kNone;
}

}  // namespace game
