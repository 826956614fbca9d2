// libFuzzer target over the WebSocket frame reader: the input's first byte chooses the
// size of the pieces in which the rest arrives, as a peer's TCP segments would; the
// reader must never take more than it was given nor hold a message past its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qxlib/string/strings.h"
#include "resserver/websocket_frame.h"

namespace {

// Small, so that the cap's refusals are reached within the fuzzer's input sizes.
constexpr std::size_t kCap = 2048;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::size_t chunk = data[0] % 16 == 0 ? size : data[0] % 16;
    ++data;
    --size;
    resserver::CWebSocketReader reader(kCap);
    std::string buffer;
    std::size_t at = 0;
    using Event = resserver::CWebSocketReader::Event;
    while (at < size) {
        std::size_t n = size - at < chunk ? size - at : chunk;
        buffer.append(reinterpret_cast<const char*>(data + at), n);
        at += n;
        for (;;) {
            std::size_t used = 0;
            Event e = reader.Next(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                  buffer.size(), &used);
            Check(used <= buffer.size());
            if (e == Event::kNeedMore) {
                Check(used == 0);
                break;
            }
            if (e == Event::kError) {
                Check(used == 0 && reader.CloseCode() >= 1000);
                return 0;
            }
            Check(used > 0);
            buffer.erase(0, used);
            if (e == Event::kMessage) {
                Check(reader.Payload().size() <= kCap);
                if (reader.Opcode() == resserver::kWsText) {
                    Check(qxlib::string::IsValidUtf8(reader.Payload().data(),
                                                     reader.Payload().size()));
                }
            }
            if (e == Event::kPing || e == Event::kPong) {
                Check(reader.Payload().size() <= resserver::kMaxWebSocketControlPayload);
            }
        }
    }
    return 0;
}
