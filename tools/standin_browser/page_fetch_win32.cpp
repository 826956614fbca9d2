/*
 * Fetches one address with WinINet and fills a FetchedPage with the status, the final address and
 * the body, in that order. The ok flag is set only after the body has been read to its end or to
 * the size limit; each earlier return leaves it false and carries the error code. InternetHandle
 * closes the handles on every way out.
 */
#include "tools/standin_browser/page_fetch.h"

#include <windows.h>
#include <wininet.h>

namespace standin {

namespace {

// Applies to connecting, sending and receiving separately, so a whole fetch can take longer than
// 15 seconds.
constexpr DWORD kTimeoutMs = 15000;
constexpr wchar_t kAgent[] = L"Mozilla/4.0 (compatible; LauncherStandinBrowser)";

struct InternetHandle {
    HINTERNET h = nullptr;
    ~InternetHandle() {
        if (h)
            InternetCloseHandle(h);
    }
};

}  // namespace

FetchedPage FetchPage(const std::wstring& url) {
    FetchedPage page;
    InternetHandle session;
    session.h = InternetOpenW(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!session.h) {
        page.error = GetLastError();
        return page;
    }
    DWORD timeout = kTimeoutMs;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        // Without them the defaults apply, which only makes a dead server slower to report.
        (void)InternetSetOptionW(session.h, option, &timeout, sizeof(timeout));
    }
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                        INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_UI |
                        INTERNET_FLAG_KEEP_CONNECTION;
    // Declared after the session, so it is destroyed, and its handle closed, before the session's.
    InternetHandle request;
    request.h = InternetOpenUrlW(session.h, url.c_str(), nullptr, 0, flags, 0);
    if (!request.h) {
        page.error = GetLastError();
        return page;
    }
    // If the query fails the status stays 0 and the fetch goes on. A 404 does not stop it either:
    // its body is read like any other.
    DWORD status = 0, size = sizeof(status);
    if (HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                       nullptr))
        page.status = status;
    wchar_t finalUrl[INTERNET_MAX_URL_LENGTH];
    DWORD urlSize = sizeof(finalUrl);
    page.finalUrl = InternetQueryOptionW(request.h, INTERNET_OPTION_URL, finalUrl, &urlSize)
                        ? std::wstring(finalUrl)
                        : url;
    char buffer[16384];
    for (;;) {
        DWORD read = 0;
        // The part of the body already read stays in the page, with ok still false.
        if (!InternetReadFile(request.h, buffer, sizeof(buffer), &read)) {
            page.error = GetLastError();
            return page;
        }
        // A successful read of zero bytes marks the end of the body.
        if (read == 0)
            break;
        // Cannot wrap below zero, because the loop ends once the body reaches the limit. With
        // 10000 bytes of room, a full read of 16384 adds only its first 10000.
        size_t room = kMaxPageBytes - page.body.size();
        page.body.append(buffer, read < room ? read : room);
        if (page.body.size() >= kMaxPageBytes)
            break;
    }
    page.ok = true;
    return page;
}

}  // namespace standin
