#include "tests/support/fake_services.h"

#include "app/codepage.h"

namespace testsupport {

int RecordingMessageBox::Show(void* owner, const char16_t* text, const char16_t* caption,
                              unsigned flags) {
    shown.push_back({app::Utf16ToUtf8(text), app::Utf16ToUtf8(caption), flags, owner});
    return answer;
}

ScopedFakeServices::ScopedFakeServices() : saved_(app::Services()) {
    app::Services().messageBox = &box;
}

ScopedFakeServices::~ScopedFakeServices() {
    app::Services() = saved_;
}

}  // namespace testsupport
