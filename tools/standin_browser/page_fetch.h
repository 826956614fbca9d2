#pragma once
// Reads a page over http or https with WinINet, past the cache, for the stand-in browser
// control. Synchronous, on the control's thread: the pages come from loopback servers.
#include <string>

namespace standin {

struct FetchedPage {
    bool ok = false;          // an HTTP answer arrived (of any status)
    unsigned status = 0;      // its status code
    std::string body;         // at most kMaxPageBytes of it
    std::wstring finalUrl;    // the address after redirections
    unsigned long error = 0;  // the WinINet or system error when !ok
};

// Pages larger than this are cut: the control shows pages, not downloads.
constexpr size_t kMaxPageBytes = 4u << 20;

FetchedPage FetchPage(const std::wstring& url);

}  // namespace standin
