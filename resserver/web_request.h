#pragma once
// The head of an HTTP/1.x request as the web player's browser sends it to the local
// server: request line and header fields, nothing more (the server accepts only GET, so
// no body is read). Small and strict on purpose: it runs on bytes from any local peer.
// Pure; the session connection calls it on the work thread.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace resserver {

// The whole head, request line to the blank line, may take at most this many bytes:
// a browser's GET or WebSocket upgrade needs about 1 KiB.
constexpr std::size_t kMaxRequestHead = 8192;
// More header fields than any browser sends; each costs a string pair.
constexpr int kMaxRequestHeaders = 64;

struct WebRequest {
    std::string method;
    std::string target;
    std::string version;
    // Names lower-cased, values without surrounding blanks, in the order sent.
    std::vector<std::pair<std::string, std::string>> headers;

    // The number of fields called name (lower case), and the first one's value.
    int Count(const char* name) const;
    const std::string* Find(const char* name) const;
};

enum class WebHeadStatus {
    kIncomplete,  // no blank line yet, and room for more
    kComplete,    // *out and *headLength are set
    kTooLarge,    // no end within kMaxRequestHead bytes, or too many fields
    kMalformed,   // not an HTTP/1.0 or HTTP/1.1 request head
};

// Parses the head at the start of data (lines end with CR LF). Leaves *out in an
// unspecified state unless the result is kComplete.
WebHeadStatus ParseWebRequestHead(const char* data, std::size_t length, WebRequest* out,
                                  std::size_t* headLength);

// Whether text contains token as one element of a comma-separated list, ignoring case
// ("keep-alive, Upgrade" contains "upgrade").
bool HasListToken(const std::string& text, const char* token);

}  // namespace resserver
