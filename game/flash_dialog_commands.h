#pragma once
// The stand-alone Flash window's reading of its movie's FlashCall requests: the command
// is the request's first double-quoted text (the invoke document's name), not parsed as
// XML. Portable; any thread.
#include <cstddef>
#include <string>

namespace game {

// The command buffer holds 64 characters with its terminator.
constexpr size_t kFlashCommandMax = 63;

// The text between the request's first two '"', cut to kFlashCommandMax; false when the
// request has fewer than two.
bool FlashCallCommand(const std::string& request, std::string* command);

enum class FlashCommand { kNone, kOpenLink, kQuit, kMinimise, kEnd };

// What a command asks for (exact, case-sensitive). "!N" with N from 1 to linkCount opens
// link N (*link gets N); any other "!" command does nothing.
FlashCommand ParseFlashCommand(const std::string& command, size_t linkCount, size_t* link);

}  // namespace game
