/*
 * Decides what one parsed HTTP request may reach on the local server, and builds the strings its
 * answer needs. RouteWebRequest narrows step by step: method, Host, a present secret, then the
 * addresses without the secret, then the secret prefix and the names under it. Its result is a
 * plain WebRoute; nothing here sends bytes or opens files. The other functions make validators,
 * content types, addresses, the handshake value and the response head. They share constants but no
 * changing state, so the one order to keep is that NewWebSecret's result goes into the rules
 * before a request can pass.
 */
#include "resserver/web_endpoint.h"

#include <cstdio>
#include <cstring>

#include "resserver/web_crypto.h"
#include "update/base64.h"

namespace resserver {

namespace {

// Fixed by RFC 6455: the browser computes the accept value with the same text and drops the
// connection if the two differ.
constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// A WebSocket key is base64 of 16 random bytes.
constexpr std::size_t kWebSocketKeyLength = 24;

// Leaves caching at its default, kNoStore, so a refusal is not kept by the browser. The route
// stores the reason pointer itself, so the text must outlive it; the callers pass literals.
WebRoute Refuse(int status, const char* reason) {
    WebRoute r;
    r.kind = WebRoute::kRefused;
    r.status = status;
    r.reason = reason;
    return r;
}

// Compares all of both strings, so that a guess's time says nothing of how much matched.
bool SameSecret(const std::string& a, const std::string& b) {
    // RouteWebRequest cuts the target to the prefix's length first, so this early return tells a
    // guesser nothing there.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A differing bit stays set once it is in diff: 'a' ^ 'b' leaves 3, and no later equal
        // byte clears it.
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

bool IsOwnAuthority(const std::string& value, int port, const char* scheme) {
    std::string p = std::to_string(port);
    return value == std::string(scheme) + "127.0.0.1:" + p ||
           value == std::string(scheme) + "localhost:" + p;
}

// A file path under webplayer/: plain components only. Browsers never send dot segments
// or encodings of them; anything of the kind is an attempt to leave the folder.
bool IsPlainRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return false;
    }
    std::size_t at = 0;
    // The <= lets the loop see the empty part behind a trailing slash: for "a/" the second round
    // starts at 2, the size, and refuses it. For "a/b" the last step sets at to 4, past the size,
    // and the loop ends.
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        std::string part = path.substr(at, slash - at);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        at = slash + 1;
    }
    return true;
}

// Encoded characters (an encoded dot or slash among them), backslashes and absolute
// paths never name a served file.
bool IsServablePath(const std::string& path) {
    // The target is never decoded here, so a percent sign is refused rather than interpreted. The
    // colon test catches drive prefixes such as "C:", which would pass as a plain component.
    return path.find('%') == std::string::npos && path.find('\\') == std::string::npos &&
           path.find(':') == std::string::npos && IsPlainRelativePath(path);
}

bool IsBase64Key(const std::string& key) {
    // 16 bytes are 128 bits: 21 digits of six bits, a 22nd for the last two, then "==". The size
    // test must come first, since compare throws when the string is shorter than 22.
    if (key.size() != kWebSocketKeyLength || key.compare(22, 2, "==") != 0) {
        return false;
    }
    for (std::size_t i = 0; i < 22; ++i) {
        char c = key[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '/';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Each check returns at once, so later steps lean on earlier ones: the prefix test, for instance,
// can count on a secret that is not empty.
WebRoute RouteWebRequest(const WebRequest& request, const WebEndpointRules& rules) {
    if (request.method != "GET") {
        return Refuse(405, "method not allowed");
    }
    // Exactly one Host, naming this server: a rebound DNS name brings its own.
    const std::string* host = request.Find("host");
    // A count of one means Find returned a field, so host is dereferenced only when it is not
    // null.
    if (request.Count("host") != 1 || !IsOwnAuthority(*host, rules.port, "")) {
        return Refuse(403, "foreign host");
    }
    // An empty secret would turn the prefix below into "//", which anyone can send. Standing
    // before the stable addresses, this check closes those as well.
    if (rules.secret.empty()) {
        return Refuse(403, "no secret");
    }
    std::string target = request.target;
    // Routing ignores the query: "/webplayer/ruffle.js?v=2" is treated as "/webplayer/ruffle.js".
    // The cut is made on a copy, so the request stays whole.
    std::size_t query = target.find('?');
    if (query != std::string::npos) {
        target.resize(query);
    }
    // The stable addresses: Ruffle's files and the movie, the same at every start.
    const std::string folder = "/" + std::string(kWebPlayerFolder);
    // A target that starts with the folder is settled in this block and never reaches the secret
    // check.
    if (target.compare(0, folder.size(), folder) == 0) {
        // Only the leading slash goes, so "/webplayer/a.js" becomes "webplayer/a.js". The folder
        // is 11 characters with that slash, so a rest of 10 is the bare folder without a file
        // name.
        std::string rest = target.substr(1);
        if (!IsServablePath(rest) || rest.size() <= folder.size() - 1) {
            return Refuse(403, "path outside the served folders");
        }
        WebRoute r;
        r.status = 200;
        r.kind = WebRoute::kWebPlayerFile;
        r.path = rest;
        // Changed content under a hashed name gets a new name, so the old copy can never be stale.
        // Other names may change content in place and must be asked for again.
        r.caching = IsContentHashedName(rest) ? WebCaching::kImmutable : WebCaching::kRevalidate;
        return r;
    }
    // Without the test for an empty name, WebMoviePath would give "/" and the root address would
    // count as the movie.
    if (!rules.movieName.empty() && target == WebMoviePath(rules.movieName)) {
        WebRoute r;
        r.status = 200;
        r.kind = WebRoute::kMovie;
        r.caching = WebCaching::kRevalidate;
        return r;
    }
    std::string prefix = "/" + rules.secret + "/";
    // The prefix includes the closing slash, so a longer word that merely begins with the secret
    // fails. The size test ensures that substr yields a full-length piece.
    if (target.size() < prefix.size() || !SameSecret(target.substr(0, prefix.size()), prefix)) {
        return Refuse(403, "wrong secret");
    }
    std::string rest = target.substr(prefix.size());
    // An empty rest fails here too, so the secret folder itself answers 403, not 404.
    if (!IsServablePath(rest)) {
        return Refuse(403, "path outside the served folders");
    }
    bool socket = rest == kWebSocketEndpoint;
    bool bridge = rest == kWebBridgeEndpoint;
    if (socket || bridge) {
        const std::string* upgrade = request.Find("upgrade");
        const std::string* connection = request.Find("connection");
        const std::string* version = request.Find("sec-websocket-version");
        const std::string* key = request.Find("sec-websocket-key");
        // Each pointer is tested before it is used, so the order within this condition matters.
        // Connection is read as a list because browsers may send "keep-alive, Upgrade".
        if (!upgrade || !HasListToken(*upgrade, "websocket") || !connection ||
            !HasListToken(*connection, "upgrade") || !version || *version != "13" || !key ||
            request.Count("sec-websocket-key") != 1 || !IsBase64Key(*key)) {
            return Refuse(400, "not a WebSocket upgrade");
        }
        // Another page in the same browser would bring its own origin.
        const std::string* origin = request.Find("origin");
        // Browsers do not hold WebSockets to the same-origin rule, so the server has to compare
        // the origin itself. A missing Origin is refused as well, which also keeps the null
        // pointer from being read.
        if (request.Count("origin") != 1 || !IsOwnAuthority(*origin, rules.port, "http://")) {
            return Refuse(403, "foreign origin");
        }
        WebRoute r;
        r.kind = socket ? WebRoute::kSocket : WebRoute::kBridge;
        r.status = 101;
        return r;
    }
    if (rest == kWebPageName) {
        WebRoute r;
        r.status = 200;
        r.kind = WebRoute::kPage;
        return r;
    }
    // Only a request that knew the secret gets this far, so 404 tells a stranger nothing about
    // which names exist.
    return Refuse(404, "not found");
}

// For "core.ruffle.0123456789abcdef.js", "core" and "ruffle" are too short and the third part
// matches. Without a dot, or with upper-case digits, the name does not count as hashed, and the
// file is merely revalidated.
bool IsContentHashedName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    std::size_t last = name.rfind('.');
    if (last == std::string::npos) {
        return false;
    }
    // Every part but the last (the extension) may be the hash.
    std::size_t at = 0;
    while (at < last) {
        // This always finds a dot, because the one at last still lies ahead while at is below it.
        std::size_t dot = name.find('.', at);
        std::string part = name.substr(at, dot - at);
        if (part.size() >= 16 && part.find_first_not_of("0123456789abcdef") == std::string::npos) {
            return true;
        }
        at = dot + 1;
    }
    return false;
}

// A crc of 0x1a2b and a size of 1024 give "00001a2b-1024", quotes included. The longest result
// takes 32 bytes with its terminator, so the buffer cannot cut it.
std::string WebContentTag(std::uint32_t crc, std::int64_t size) {
    char text[48];
    std::snprintf(text, sizeof text, "\"%08x-%lld\"", static_cast<unsigned>(crc),
                  static_cast<long long>(size));
    return text;
}

std::string WebNameTag(const std::string& path, std::int64_t size) {
    std::size_t slash = path.rfind('/');
    // The name is plain (the route allows no quote or blank to pass into it).
    return "\"" + path.substr(slash == std::string::npos ? 0 : slash + 1) + "-" +
           std::to_string(size) + "\"";
}

// An empty tag matches nothing, not even "*", so content without a validator is never reported as
// unchanged. Only the first If-None-Match field is read.
bool WebTagMatches(const WebRequest& request, const std::string& tag) {
    const std::string* field = request.Find("if-none-match");
    if (!field || tag.empty()) {
        return false;
    }
    std::size_t at = 0;
    const std::string& list = *field;
    while (at < list.size()) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) {
            comma = list.size();
        }
        std::size_t b = list.find_first_not_of(' ', at);
        // For a comma at position 0 the subtraction wraps and the search runs from the end of the
        // list; the test b < comma below then rejects that empty element.
        std::size_t e = list.find_last_not_of(' ', comma - 1);
        if (b != std::string::npos && b < comma && e != std::string::npos && e >= b) {
            std::string item = list.substr(b, e - b + 1);
            if (item.compare(0, 2, "W/") == 0) {
                item.erase(0, 2);
            }
            if (item == "*" || item == tag) {
                return true;
            }
        }
        at = comma + 1;
    }
    return false;
}

const char* WebContentType(const std::string& path) {
    struct Type {
        const char* extension;
        const char* type;
    };
    static const Type kTypes[] = {
        {".wasm", "application/wasm"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".map", "application/json"},
        {".json", "application/json"},
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css"},
        {".swf", "application/x-shockwave-flash"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/plain; charset=utf-8"},
    };
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    // The dot must lie in the last component: "v1.2/file" has no extension and gets the fallback
    // type.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = path.substr(dot);
        for (char& c : ext) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        for (const Type& t : kTypes) {
            if (ext == t.extension) {
                return t.type;
            }
        }
    }
    return "application/octet-stream";
}

// Each byte gives two digits, high half first, so 0x3f becomes "3f". Hex needs no escaping in an
// address. On failure the empty result makes RouteWebRequest refuse every request.
std::string NewWebSecret() {
    std::uint8_t bytes[kWebSecretBytes];
    if (!SystemRandomBytes(bytes, sizeof bytes)) {
        return std::string();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : bytes) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 0xF]);
    }
    return hex;
}

// The key goes in as the text that was received, not decoded. An empty result means there is no
// valid handshake answer to send.
std::string WebSocketAcceptValue(const std::string& key) {
    std::string text = key + kAcceptGuid;
    std::uint8_t digest[kSha1Size];
    if (!Sha1(text.data(), text.size(), digest)) {
        return std::string();
    }
    return update::Base64(digest, sizeof digest);
}

std::string WebPageUrl(int port, const std::string& secret) {
    return WebFileUrl(port, secret, kWebPageName);
}

// The literal address is one that IsOwnAuthority accepts, so a browser opening it sends a Host
// that passes. The relative part is inserted unescaped.
std::string WebFileUrl(int port, const std::string& secret, const std::string& relative) {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + secret + "/" + relative;
}

std::string WebSocketUrl(int port, const std::string& secret, const char* endpoint) {
    return "ws://127.0.0.1:" + std::to_string(port) + "/" + secret + "/" + endpoint;
}

std::string WebPlayerFilePath(const std::string& file) {
    return "/" + std::string(kWebPlayerFolder) + file;
}

// RouteWebRequest compares targets with this same function, so the address given to the page and
// the one served cannot drift apart.
std::string WebMoviePath(const std::string& movieName) {
    return "/" + movieName;
}

std::string WebResponseHead(int status, const char* contentType, std::int64_t contentLength,
                            bool close, const char* extraFields, WebCaching caching) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + WebStatusText(status) + "\r\n";
    head += "Content-Type: " + std::string(contentType) + "\r\n";
    // Zero is still written, as an empty body needs its length on a connection that stays open.
    if (contentLength >= 0) {
        head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    }
    switch (caching) {
        case WebCaching::kNoStore:
            // The page holds the secret: never keep it.
            head += "Cache-Control: no-store\r\n";
            break;
        case WebCaching::kRevalidate:
            // Despite its name, no-cache lets the browser keep a copy, but it must ask before each
            // use.
            head += "Cache-Control: no-cache\r\n";
            break;
        case WebCaching::kImmutable:
            // 31536000 seconds are 365 days.
            head += "Cache-Control: public, max-age=31536000, immutable\r\n";
            break;
    }
    // The page's address holds the secret: never hand it to another site.
    head += "Referrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\n";
    head += extraFields ? extraFields : "";
    // The second CR LF is the blank line that ends the head, so extra fields have to come before
    // it.
    head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    return head;
}

const char* WebStatusText(int status) {
    switch (status) {
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        default:
            return "Error";
    }
}

}  // namespace resserver
