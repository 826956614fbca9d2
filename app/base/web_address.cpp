/*
 * Reduces http and https addresses to a normalised origin or host, and checks hosts against a
 * comma-separated pattern list. OriginOf and HostOf share one splitter and return an empty string
 * for whatever it rejects. Addresses and parsed patterns are both lowercased and lose a trailing
 * dot, which lets HostMatches compare plain bytes.
 */
#include "app/base/web_address.h"

#include <algorithm>
#include <cctype>

namespace app {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // tolower is undefined for negative values, which a plain char above 127 can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

struct Authority {
    std::string scheme, host, port;
};

// Scheme, host and port of an http or https address; false for anything else.
bool SplitAuthority(std::string_view url, Authority* out) {
    if (!IsWebAddress(url)) {
        return false;
    }
    size_t colon = url.find("://");
    out->scheme = Lower(url.substr(0, colon));
    size_t start = colon + 3;
    // A backslash ends the authority too, as browsers treat it like a slash in web addresses.
    size_t end = url.find_first_of("/?#\\", start);
    std::string_view authority =
        url.substr(start, end == std::string_view::npos ? end : end - start);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);  // user information is no part of the origin
    }
    std::string_view host = authority, port;
    size_t bracket = authority.rfind(']');
    size_t portColon = authority.rfind(':');
    // A colon inside brackets belongs to an IPv6 host: "[::1]" has no port, "[::1]:8080" has port
    // 8080.
    if (portColon != std::string_view::npos &&
        (bracket == std::string_view::npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    if (host.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    // Leading zeros go, so "0080" and "80" give the same origin; min handles an empty port, where
    // the search returns npos.
    port.remove_prefix(std::min(port.find_first_not_of('0'), port.size()));
    out->host = Lower(host);
    out->port = port.empty() ? (out->scheme == "https" ? "443" : "80") : std::string(port);
    return true;
}

}  // namespace

bool IsWebAddress(std::string_view url) {
    // Eight characters cover the longer prefix, and the size checks reject a bare scheme.
    std::string head = Lower(url.substr(0, 8));
    return (head.compare(0, 7, "http://") == 0 && url.size() > 7) ||
           (head == "https://" && url.size() > 8);
}

std::string OriginOf(std::string_view url) {
    Authority a;
    if (!SplitAuthority(url, &a)) {
        return std::string();
    }
    return a.scheme + "://" + a.host + ":" + a.port;
}

std::string HostOf(std::string_view url) {
    Authority a;
    if (!SplitAuthority(url, &a)) {
        return std::string();
    }
    // "game.example." names the same host as "game.example".
    if (a.host.size() > 1 && a.host.back() == '.') {
        a.host.pop_back();
    }
    return a.host;
}

std::vector<std::string> ParseHostList(std::string_view list) {
    std::vector<std::string> hosts;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        size_t first = entry.find_first_not_of(" \t");
        // Blank entries are skipped: "a, ,b" gives two hosts.
        if (first == std::string_view::npos) {
            continue;
        }
        entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
        std::string host = Lower(entry);
        if (host.size() > 1 && host.back() == '.') {
            host.pop_back();  // as HostOf reads addresses
        }
        hosts.push_back(host);
    }
    return hosts;
}

// Compares case-sensitively, so pass a host from HostOf and patterns from ParseHostList.
bool HostMatches(const std::string& host, const std::vector<std::string>& patterns) {
    if (host.empty()) {
        return false;
    }
    for (const std::string& pattern : patterns) {
        if (pattern.compare(0, 2, "*.") == 0) {
            std::string_view suffix = std::string_view(pattern).substr(1);  // ".suffix"
            // The suffix keeps its dot and the host must be longer: "*.example.com" matches
            // "a.example.com" but neither "example.com" nor "badexample.com".
            if (suffix.size() > 1 && host.size() > suffix.size() &&
                host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return true;
            }
        } else if (host == pattern) {
            return true;
        }
    }
    return false;
}

}  // namespace app
