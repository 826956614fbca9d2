#pragma once
// A raw client of the web player's endpoints for the tests: it writes HTTP requests and
// masked WebSocket frames byte for byte as given, and reads responses and server frames.
// One object is one connection, driven by one thread.
#include <cstdint>
#include <string>

#include "tools/game_client.h"

namespace resserver_test {

struct WebResponse {
    int status = 0;
    std::string head;  // the status line and fields, up to the blank line
    std::string body;  // Content-Length bytes
};

struct ServerFrame {
    bool fin = false;
    bool masked = false;
    std::uint8_t opcode = 0;
    std::string payload;
};

// A client frame; masked with mask unless masked is false.
std::string ClientFrame(std::uint8_t opcode, const std::string& payload, bool fin = true,
                        bool masked = true, std::uint32_t mask = 0x5A3C96E1);
// A GET of path with the given Host and extra fields (each ending in CR LF).
std::string GetRequest(const std::string& path, const std::string& host,
                       const std::string& extra = "");
// A WebSocket upgrade of path with the given Host and Origin (empty: none sent).
std::string UpgradeRequest(const std::string& path, const std::string& host,
                           const std::string& origin,
                           const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==");

class CWebTestClient {
public:
    bool Connect(int port) { return raw_.Connect(port); }
    bool Send(const std::string& bytes) { return raw_.SendRaw(bytes); }
    // The next response with its body; false on close or time-out first.
    bool ReadResponse(WebResponse* response, int timeoutMs = 10000);
    bool ReadFrame(ServerFrame* frame, int timeoutMs = 10000);
    bool ReadExactly(std::string* out, std::size_t n, int timeoutMs = 10000) {
        return raw_.ReadExactly(out, n, timeoutMs);
    }
    bool WaitClosed(int timeoutMs = 10000) { return raw_.WaitClosed(timeoutMs); }

private:
    gameclient::CGameClient raw_;
};

}  // namespace resserver_test
