/*
 * Gets two machine facts from Windows: a hardware address from the IP Helper's adapter list, and
 * the body of a web page fetched through WinINet. The two calls are independent; the page address
 * and time limit set at construction serve the page read alone. That read goes from cracked
 * address to session, connection, request and chunks, each step needing the one before, under a
 * single deadline taken on entry.
 */
#include "game/script_bridge.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/base/shared_helpers.h"
#include "win/scoped_internet.h"

namespace game {

namespace {

// Enough for any address page; a longer answer is not one.
constexpr size_t kMaxPageBytes = 64 * 1024;
constexpr wchar_t kAgent[] = L"Launcher";

}  // namespace

CSystemMachineInfo::CSystemMachineInfo(std::u16string pageUrl, unsigned timeoutMs)
    : pageUrl_(std::move(pageUrl)), timeoutMs_(timeoutMs) {}

bool CSystemMachineInfo::FirstAdapterAddress(uint8_t (&mac)[6]) {
    ULONG size = 0;
    // The first call passes no buffer and has to fail: ERROR_BUFFER_OVERFLOW is the answer that
    // brings the needed size.
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) {
        return false;
    }
    std::vector<unsigned char> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (GetAdaptersInfo(adapters, &size) != NO_ERROR) {
        return false;
    }
    // A shorter address keeps zeros at its end, and a longer one, say 8 bytes, is cut to its first
    // 6.
    std::memset(mac, 0, sizeof mac);
    std::memcpy(mac, adapters->Address, std::min<size_t>(adapters->AddressLength, sizeof mac));
    return true;
}

bool CSystemMachineInfo::ReadPublicAddressPage(std::string& body) {
    body.clear();
    const ULONGLONG deadline = GetTickCount64() + timeoutMs_;
    auto remaining = [&]() -> DWORD {
        ULONGLONG now = GetTickCount64();
        // The comparison comes first because the subtraction is unsigned: a clock 10 ms past the
        // deadline would otherwise give a huge wait instead of 0.
        return now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    };
    // Every wait of the request is bounded by what is left of the time limit. The
    // time-outs go on the request handle itself: not every WinINet passes a session's
    // values down.
    auto bound = [&](HINTERNET handle) {
        DWORD ms = std::max<DWORD>(remaining(), 1);
        for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                             INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                             INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}) {
            // A time-out the system refuses keeps its default; the deadline still ends
            // the read between chunks.
            (void)InternetSetOptionW(handle, option, &ms, sizeof ms);
        }
    };

    wchar_t host[256] = L"";
    wchar_t path[2048] = L"";
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    wchar_t extra[1024] = L"";
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = 1024;
    const auto* url = app::WinText(pageUrl_);
    if (!InternetCrackUrlW(url, 0, 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
        return false;
    }
    // Cracking puts the query apart from the path: /a.asp and ?x=1 are joined again here, as the
    // request takes one string.
    std::wstring object = std::wstring(path) + extra;
    if (object.empty()) {
        object = L"/";
    }

    win::ScopedInternet session(
        InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (session.Get() == nullptr) {
        return false;
    }
    bound(session.Get());
    win::ScopedInternet connection(InternetConnectW(session.Get(), host, parts.nPort, nullptr,
                                                    nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (connection.Get() == nullptr) {
        return false;
    }
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                  INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) {
        flags |= INTERNET_FLAG_SECURE;
    }
    win::ScopedInternet request(HttpOpenRequestW(connection.Get(), L"GET", object.c_str(), nullptr,
                                                 nullptr, nullptr, flags, 0));
    if (request.Get() == nullptr) {
        return false;
    }
    // Measured afresh: with a 5000 ms limit and 1200 ms gone, each wait gets 3800.
    bound(request.Get());
    if (!HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0)) {
        return false;
    }
    char chunk[4096];
    // The size is checked before a chunk, so 65535 bytes still admit 4096 more and the body can
    // reach 69631.
    while (remaining() > 0 && body.size() < kMaxPageBytes) {
        bound(request.Get());
        DWORD n = 0;
        // End of page and a failed read both stop here, and the method still returns true with
        // what has arrived, which may be nothing.
        if (!InternetReadFile(request.Get(), chunk, sizeof chunk, &n) || n == 0) {
            break;
        }
        body.append(chunk, n);
    }
    return true;
}

}  // namespace game
