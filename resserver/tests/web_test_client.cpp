/*
 * Builds HTTP requests and client WebSocket frames as byte strings, and parses what the server
 * sends back on one connection. The builders touch no socket, so a test can cut or join their
 * output before sending it. The two readers take bytes from the same stream in order, so the
 * response to an upgrade has to be read before the frames that follow it.
 */
#include "resserver/tests/web_test_client.h"

#include <cstdlib>

namespace resserver_test {

std::string ClientFrame(std::uint8_t opcode, const std::string& payload, bool fin, bool masked,
                        std::uint32_t mask) {
    std::string out;
    out.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    std::uint8_t maskBit = masked ? 0x80 : 0;
    std::size_t n = payload.size();
    // The shortest length form is used: 125 fits in the second byte, 300 gives 126 then 01 2C, and
    // 70000 gives 127 then eight bytes, high byte first.
    if (n < 126) {
        out.push_back(static_cast<char>(maskBit | n));
    } else if (n <= 0xFFFF) {
        out.push_back(static_cast<char>(maskBit | 126));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n & 0xFF));
    } else {
        out.push_back(static_cast<char>(maskBit | 127));
        for (int i = 7; i >= 0; --i) {
            out.push_back(static_cast<char>(static_cast<std::uint64_t>(n) >> (8 * i)));
        }
    }
    unsigned char key[4] = {
        static_cast<unsigned char>(mask >> 24), static_cast<unsigned char>(mask >> 16),
        static_cast<unsigned char>(mask >> 8), static_cast<unsigned char>(mask)};
    if (masked) {
        out.append(reinterpret_cast<const char*>(key), 4);
    }
    // The key bytes repeat every four payload bytes, so byte 5 uses key[1]. Unmasked, the payload
    // goes out unchanged.
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<char>(payload[i] ^ (masked ? key[i & 3] : 0)));
    }
    return out;
}

std::string GetRequest(const std::string& path, const std::string& host, const std::string& extra) {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}

std::string UpgradeRequest(const std::string& path, const std::string& host,
                           const std::string& origin, const std::string& key) {
    std::string extra =
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: " +
        key + "\r\n";
    if (!origin.empty()) {
        extra += "Origin: " + origin + "\r\n";
    }
    return GetRequest(path, host, extra);
}

bool CWebTestClient::ReadResponse(WebResponse* response, int timeoutMs) {
    response->head.clear();
    response->body.clear();
    std::string c;
    // One byte at a time, to stop right after the blank line: what follows belongs to the body or
    // to the first frame.
    while (response->head.size() < 4 ||
           response->head.compare(response->head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (!raw_.ReadExactly(&c, 1, timeoutMs)) {
            return false;
        }
        response->head += c;
    }
    // The code starts at offset 9, after "HTTP/1.1 ".
    response->status = std::atoi(response->head.c_str() + 9);
    std::size_t at = response->head.find("Content-Length: ");
    if (at != std::string::npos) {
        std::size_t n = std::strtoul(response->head.c_str() + at + 16, nullptr, 10);
        if (!raw_.ReadExactly(&response->body, n, timeoutMs)) {
            return false;
        }
    }
    return true;
}

bool CWebTestClient::ReadFrame(ServerFrame* frame, int timeoutMs) {
    std::string b;
    if (!raw_.ReadExactly(&b, 2, timeoutMs)) {
        return false;
    }
    frame->fin = (b[0] & 0x80) != 0;
    frame->opcode = static_cast<std::uint8_t>(b[0] & 0x0F);
    frame->masked = (b[1] & 0x80) != 0;
    // Up to 125 this is the length itself; 126 and 127 announce 2 or 8 length bytes instead, so 01
    // 2C gives 300.
    std::uint64_t n = static_cast<unsigned char>(b[1]) & 0x7F;
    if (n >= 126) {
        std::string ext;
        if (!raw_.ReadExactly(&ext, n == 126 ? 2 : 8, timeoutMs)) {
            return false;
        }
        n = 0;
        for (char x : ext) {
            n = n << 8 | static_cast<unsigned char>(x);
        }
    }
    return raw_.ReadExactly(&frame->payload, static_cast<std::size_t>(n), timeoutMs);
}

}  // namespace resserver_test
