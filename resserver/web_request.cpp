/*
 * Parses the head of an HTTP request from a buffer that may not hold all of it yet.
 * ParseWebRequestHead looks for the blank line first, then cuts the head into lines;
 * ParseRequestLine takes the first and ParseField the others, and both fill the WebRequest. A line
 * outside the strict grammar ends the parse. Nothing is remembered between calls, so each call
 * scans again from the first byte.
 */
#include "resserver/web_request.h"

#include <cstring>

namespace resserver {

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// RFC 9110 token characters.
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // strchr also finds the terminating NUL of its list, so a NUL byte has to be ruled out first.
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(const char* begin, const char* end) {
    if (begin == end) {
        return false;
    }
    for (const char* p = begin; p < end; ++p) {
        if (!IsTokenChar(*p)) {
            return false;
        }
    }
    return true;
}

// Visible characters and, in field values, blanks; never CR, LF, NUL or DEL.
bool IsFieldChar(char c) {
    // The cast keeps bytes from 0x80 up allowed; as a signed char they would be negative and fail
    // the range test.
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7F);
}

bool ParseRequestLine(const char* begin, const char* end, WebRequest* out) {
    const char* sp1 = static_cast<const char*>(std::memchr(begin, ' ', end - begin));
    if (!sp1 || !IsToken(begin, sp1)) {
        return false;
    }
    const char* target = sp1 + 1;
    const char* sp2 = static_cast<const char*>(std::memchr(target, ' ', end - target));
    if (!sp2 || sp2 == target) {
        return false;
    }
    for (const char* p = target; p < sp2; ++p) {
        auto u = static_cast<unsigned char>(*p);
        if (u <= 0x20 || u == 0x7F) {
            return false;
        }
    }
    // Takes everything after the second space, so a third space or a trailing blank makes the
    // comparison fail.
    std::string version(sp2 + 1, end);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return false;
    }
    out->method.assign(begin, sp1);
    out->target.assign(target, sp2);
    out->version = version;
    return true;
}

bool ParseField(const char* begin, const char* end, WebRequest* out) {
    const char* colon = static_cast<const char*>(std::memchr(begin, ':', end - begin));
    // No blank before the colon and no folded continuation line (RFC 9112 5.1, 5.2).
    if (!colon || !IsToken(begin, colon)) {
        return false;
    }
    const char* value = colon + 1;
    const char* valueEnd = end;
    while (value < valueEnd && (*value == ' ' || *value == '\t')) {
        ++value;
    }
    while (valueEnd > value && (valueEnd[-1] == ' ' || valueEnd[-1] == '\t')) {
        --valueEnd;
    }
    for (const char* p = value; p < valueEnd; ++p) {
        if (!IsFieldChar(*p)) {
            return false;
        }
    }
    // Lower-casing here lets Count and Find compare exactly, which is why their callers must pass
    // lower-case names.
    std::string name(begin, colon);
    for (char& c : name) {
        c = Lower(c);
    }
    out->headers.emplace_back(std::move(name), std::string(value, valueEnd));
    return true;
}

}  // namespace

int WebRequest::Count(const char* name) const {
    int n = 0;
    for (const auto& field : headers) {
        n += field.first == name ? 1 : 0;
    }
    return n;
}

// The pointer leads into headers and is good only until that vector changes. Where a duplicate
// matters, callers check Count too.
const std::string* WebRequest::Find(const char* name) const {
    for (const auto& field : headers) {
        if (field.first == name) {
            return &field.second;
        }
    }
    return nullptr;
}

WebHeadStatus ParseWebRequestHead(const char* data, std::size_t length, WebRequest* out,
                                  std::size_t* headLength) {
    std::size_t window = length < kMaxRequestHead ? length : kMaxRequestHead;
    const char* end = nullptr;
    for (std::size_t i = 0; i < window; ++i) {
        // A bare LF would never be followed by the CR LF CR LF this waits for.
        if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) {
            return WebHeadStatus::kMalformed;
        }
        // The blank line must lie wholly inside the window. end marks its first CR, which also
        // closes the last line.
        if (i + 4 <= window && std::memcmp(data + i, "\r\n\r\n", 4) == 0) {
            end = data + i;
            break;
        }
    }
    if (!end) {
        // With fewer than 8192 bytes the end may still arrive, and the caller can try again with
        // more; from 8192 on it cannot.
        return length >= kMaxRequestHead ? WebHeadStatus::kTooLarge : WebHeadStatus::kIncomplete;
    }
    out->headers.clear();
    const char* line = data;
    bool first = true;
    // line equals end only when the data starts with the blank line. The <= then sends an empty
    // request line to ParseRequestLine, which refuses it; with < the head would pass as complete
    // with nothing parsed.
    while (line <= end) {
        const char* eol = line;
        // Reading eol[1] stays in bounds, because four more bytes were found at end.
        while (eol < end && !(eol[0] == '\r' && eol[1] == '\n')) {
            // A bare CR or LF inside a line is not HTTP/1.1 framing.
            if (*eol == '\r' || *eol == '\n') {
                return WebHeadStatus::kMalformed;
            }
            ++eol;
        }
        if (first) {
            if (!ParseRequestLine(line, eol, out)) {
                return WebHeadStatus::kMalformed;
            }
            first = false;
        } else {
            if (static_cast<int>(out->headers.size()) >= kMaxRequestHeaders) {
                return WebHeadStatus::kTooLarge;
            }
            if (!ParseField(line, eol, out)) {
                return WebHeadStatus::kMalformed;
            }
        }
        line = eol + 2;
    }
    *headLength = static_cast<std::size_t>(end - data) + 4;
    return WebHeadStatus::kComplete;
}

// Whole elements are compared: "upgrades" does not match "upgrade". In "keep-alive, Upgrade" the
// second element starts at 11, trimming moves b to 12, and the 7 characters left match in length
// and then letter by letter.
bool HasListToken(const std::string& text, const char* token) {
    std::size_t n = std::strlen(token);
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        std::size_t b = at;
        std::size_t e = comma;
        while (b < e && (text[b] == ' ' || text[b] == '\t')) {
            ++b;
        }
        while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) {
            --e;
        }
        if (e - b == n) {
            bool same = true;
            for (std::size_t i = 0; i < n && same; ++i) {
                same = Lower(text[b + i]) == Lower(token[i]);
            }
            if (same) {
                return true;
            }
        }
        at = comma + 1;
    }
    return false;
}

}  // namespace resserver
