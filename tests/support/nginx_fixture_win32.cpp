#include "tests/support/nginx_fixture.h"

namespace testsupport {

// nginx cannot run inside wine; win64 tests attach to the one ctest started.
NginxFixture::~NginxFixture() = default;

bool NginxFixture::Start(const std::string&) {
    return false;
}

void NginxFixture::Stop() {
    port_ = 0;
}

}  // namespace testsupport
