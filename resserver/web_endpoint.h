#pragma once
// The web player's local endpoints on the game port, and the rules that guard them.
// Every request must be a GET whose path starts with the per-start secret, whose Host is
// this server's own loopback address and port, and, for a WebSocket upgrade, whose Origin
// is the player page's own. RouteWebRequest decides; the session connection carries the
// decision out. Pure functions (the secret's making aside); work thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "resserver/web_request.h"

namespace resserver {

// 128 bits from the system's CSPRNG, in hex.
constexpr std::size_t kWebSecretBytes = 16;

// The served names under /<secret>/.
constexpr char kWebPageName[] = "player.html";
constexpr char kWebPlayerFolder[] = "webplayer/";
constexpr char kWebSocketEndpoint[] = "socket";
constexpr char kWebBridgeEndpoint[] = "bridge";

struct WebEndpointRules {
    std::string secret;     // empty: every request is refused
    int port = 0;           // the port the server is bound to
    std::string movieName;  // the game movie's file name in the local directory; may be empty
};

struct WebRoute {
    enum Kind { kRefused, kPage, kWebPlayerFile, kMovie, kSocket, kBridge };
    Kind kind = kRefused;
    int status = 403;         // the refusal's HTTP status
    const char* reason = "";  // the refusal's log text
    std::string path;         // kWebPlayerFile: "webplayer/<file>", as the cache names it
};

WebRoute RouteWebRequest(const WebRequest& request, const WebEndpointRules& rules);

// The content type of a served file, by its extension.
const char* WebContentType(const std::string& path);

// A new secret (32 hex digits), or "" when the system has no random bytes to give.
std::string NewWebSecret();

// Sec-WebSocket-Accept for a key: base64 of SHA-1 of the key and the RFC's GUID; "" when
// SHA-1 is not available.
std::string WebSocketAcceptValue(const std::string& key);
std::string Base64Encode(const std::uint8_t* data, std::size_t length);

// The addresses the launcher hands to the browser and writes into the player page.
std::string WebPageUrl(int port, const std::string& secret);
std::string WebFileUrl(int port, const std::string& secret, const std::string& relative);
std::string WebSocketUrl(int port, const std::string& secret, const char* endpoint);

// The head of every HTTP answer: status line, type, length, the fields that keep the
// secret private, extraFields (each ending in CR LF), Connection, and the blank line.
std::string WebResponseHead(int status, const char* contentType, std::int64_t contentLength,
                            bool close, const char* extraFields = "");

// The standard reason phrase of the statuses the server sends.
const char* WebStatusText(int status);

}  // namespace resserver
