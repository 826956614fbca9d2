// libFuzzer target over the version document of the self-update: the version line and
// the "sha256 " digest line, and the version number comparison.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/self_updater.h"

using update::IsNewerVersion;
using update::ParseVersion;
using update::ParseVersionDocument;
using update::VersionDocument;
using update::VersionNumber;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    VersionDocument document = ParseVersionDocument(body);
    VersionNumber remote = ParseVersion(document.version);
    (void)IsNewerVersion(remote, ParseVersion("1.0.0"));
    return 0;
}
