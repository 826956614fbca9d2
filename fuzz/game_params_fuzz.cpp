// libFuzzer target over the game-parameter document that the game page answers: the
// root element and its flashVars, cdnUrl and asynUrl children, through the XML reader.
#include <cstddef>
#include <cstdint>

#include "update/update_flow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    update::GameParams params;
    (void)update::ParseGameParams(reinterpret_cast<const char*>(data), size, &params);
    return 0;
}
