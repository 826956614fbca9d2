// libFuzzer target over the stand-in control's SWF header parser: FWS, CWS through zlib
// and ZWS signatures, the frame RECT's bit fields, rate and count.
#include <cstddef>
#include <cstdint>

#include "tools/standin_flash/swf_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    standin_flash::SwfFacts facts = standin_flash::ParseSwfHeader(data, size);
    (void)standin_flash::SwfStatusName(facts.status);
    return 0;
}
