#pragma once
// WinINet handles (a session, a connection, a request), closed when their holder goes.
// Declare the session first, so that its connection and request are closed before it.
// Link wininet.
#include <windows.h>
#include <wininet.h>

#include "win/scoped_handle.h"

namespace win {

struct InternetTraits {
    using Handle = HINTERNET;
    static bool IsNone(HINTERNET h) { return h == nullptr; }
    static void Close(HINTERNET h) { (void)InternetCloseHandle(h); }  // nothing to do if it fails
};

using ScopedInternet = ScopedResource<InternetTraits>;

}  // namespace win
