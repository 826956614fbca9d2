#pragma once
// The web player's local endpoints on the game port, and the rules that guard them.
// Every request must be a GET whose Host is this server's own loopback address and port.
// The page and the two WebSocket endpoints sit under the per-start secret, and an upgrade
// must carry the page's own Origin. The movie and Ruffle's files keep addresses without
// the secret, the same from start to start: Ruffle keys a movie's saves by its address,
// and the browser's cache keys Ruffle's files by theirs. RouteWebRequest decides; the
// session connection carries the decision out. Pure functions (the secret's making
// aside); work thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "resserver/web_request.h"

namespace resserver {

// 128 bits from the system's CSPRNG, in hex.
constexpr std::size_t kWebSecretBytes = 16;

// The served names under /<secret>/.
constexpr char kWebPageName[] = "player.html";
// Ruffle's files, at /webplayer/<file>, without the secret.
constexpr char kWebPlayerFolder[] = "webplayer/";
constexpr char kWebSocketEndpoint[] = "socket";
constexpr char kWebBridgeEndpoint[] = "bridge";

struct WebEndpointRules {
    std::string secret;     // empty: every request is refused
    int port = 0;           // the port the server is bound to
    std::string movieName;  // the game movie's file name in the local directory; may be empty
};

// How the browser may keep an answer.
enum class WebCaching {
    kNoStore,     // the page (its text holds the secret), refusals, the handshake
    kRevalidate,  // kept, asked again each time with its validator (ruffle.js, the movie)
    kImmutable,   // a name that carries its content's hash: kept a year, never asked again
};

struct WebRoute {
    enum Kind { kRefused, kPage, kWebPlayerFile, kMovie, kSocket, kBridge };
    Kind kind = kRefused;
    int status = 403;         // the refusal's HTTP status
    const char* reason = "";  // the refusal's log text
    std::string path;         // kWebPlayerFile: "webplayer/<file>", as the cache names it
    WebCaching caching = WebCaching::kNoStore;
};

WebRoute RouteWebRequest(const WebRequest& request, const WebEndpointRules& rules);

// Whether a file's name carries its content's hash: a dot-separated part of 16 or more
// lower-case hex digits before the extension, as Ruffle's build names its chunks
// ("core.ruffle.<hash>.js", "<hash>.wasm").
bool IsContentHashedName(const std::string& path);

// A strong validator: "<crc32>-<size>" of the content, quoted.
std::string WebContentTag(std::uint32_t crc, std::int64_t size);
// A validator from the name of a content-hashed file and its size: the name is the hash.
std::string WebNameTag(const std::string& path, std::int64_t size);
// Whether the request's If-None-Match holds tag (weak comparison, as for a GET), or "*".
bool WebTagMatches(const WebRequest& request, const std::string& tag);

// The content type of a served file, by its extension.
const char* WebContentType(const std::string& path);

// A new secret (32 hex digits), or "" when the system has no random bytes to give.
std::string NewWebSecret();

// Sec-WebSocket-Accept for a key: base64 of SHA-1 of the key and the RFC's GUID; "" when
// SHA-1 is not available.
std::string WebSocketAcceptValue(const std::string& key);

// The addresses the launcher hands to the browser and writes into the player page.
std::string WebPageUrl(int port, const std::string& secret);
std::string WebFileUrl(int port, const std::string& secret, const std::string& relative);
std::string WebSocketUrl(int port, const std::string& secret, const char* endpoint);
// The stable addresses, without the secret: "/webplayer/<file>" and "/<movie>", as the
// page names them (same origin).
std::string WebPlayerFilePath(const std::string& file);
std::string WebMoviePath(const std::string& movieName);

// The head of every HTTP answer: status line, type, length (none when negative, as for a
// 304), Cache-Control by caching, the fields that keep the secret private, extraFields
// (each ending in CR LF), Connection, and the blank line.
std::string WebResponseHead(int status, const char* contentType, std::int64_t contentLength,
                            bool close, const char* extraFields = "",
                            WebCaching caching = WebCaching::kNoStore);

// The standard reason phrase of the statuses the server sends.
const char* WebStatusText(int status);

}  // namespace resserver
