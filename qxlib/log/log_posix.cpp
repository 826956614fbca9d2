// System error texts on POSIX: strerror_r in the C locale's words.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "qxlib/log/log.h"

namespace {
// strerror_r comes in two flavours; both overloads land the text in the caller's view.
[[maybe_unused]] const char* PickMessage(int result, const char* buf) {
    return result == 0 ? buf : "";
}
[[maybe_unused]] const char* PickMessage(const char* result, const char*) {
    return result ? result : "";
}
}  // namespace

size_t FetchSystemMessage(int code, char* buf, size_t size) {
    if (size == 0) {
        return 0;
    }
    char local[512];
    local[0] = '\0';
    const char* text = PickMessage(strerror_r(code, local, sizeof local), local);
    size_t len = std::strlen(text);
    if (len >= size) {
        len = size - 1;
    }
    std::memmove(buf, text, len);
    buf[len] = '\0';
    return len;
}

unsigned long LogThreadId() {
    return static_cast<unsigned long>(syscall(SYS_gettid));
}
