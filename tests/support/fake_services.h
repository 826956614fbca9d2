#pragma once
// Recording stand-ins for the system services, swapped in for the life of a test.
#include <string>
#include <vector>

#include "app/system_services.h"

namespace testsupport {

struct ShownBox {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    unsigned flags;
    void* owner;
};

class RecordingMessageBox : public app::IMessageBox {
public:
    int Show(void* owner, const char16_t* text, const char16_t* caption, unsigned flags) override;
    std::vector<ShownBox> shown;
    int answer = app::kIdOk;
};

// Installs a recording message box (and keeps the platform's other services); the
// previous set comes back when it goes.
class ScopedFakeServices {
public:
    ScopedFakeServices();
    ~ScopedFakeServices();
    RecordingMessageBox box;

private:
    app::SystemServices saved_;
};

}  // namespace testsupport
