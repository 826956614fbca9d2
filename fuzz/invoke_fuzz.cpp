// libFuzzer target over the bridge's invoke documents: the JsCallClient requests that the
// movie sends through FlashCall, parsed into their values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/script_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> values;
    (void)game::CScriptBridge::ParseRequest(std::string(reinterpret_cast<const char*>(data), size),
                                            values);
    return 0;
}
