#pragma once
// A game client of our own for the local protocol: the policy exchange, the client tag
// and greeting, command 1, command 2 and the matching of answers by their tags and name.
// The tests, the fuzzer, the load benchmark and the game_client tool use it. One object
// is one connection, driven by one thread.
#include <cstdint>
#include <deque>
#include <string>

#include "qxlib/inet/socket_system.h"

namespace gameclient {

struct FileAnswer {
    std::uint32_t tags[3] = {0, 0, 0};
    std::string name;
    bool failed = false;
    std::uint32_t length = 0;
    std::string data;  // the file's bytes when not failed
    std::string url;   // the fetched address when failed
};

// Encoders of what a client sends.
std::string EncodeFrame(std::uint8_t command, const std::string& fields);
std::string EncodeString(const std::string& text);
std::string EncodeSetAddresses(const std::string& directory, const std::string& base);
std::string EncodeFileRequest(std::uint32_t tag1, std::uint32_t tag2, std::uint32_t tag3,
                              const std::string& name, const std::string& path);

// Cuts a server byte stream (after the greeting) into file answers. Incremental: feed
// any chunks, take answers as they complete. Not thread-safe.
class CAnswerParser {
public:
    void Feed(const char* data, std::size_t length) { buffer_.append(data, length); }
    // True with the next complete answer. A stream that is not frames sets Broken().
    bool Next(FileAnswer* answer);
    bool Broken() const { return broken_; }
    // Off: answers carry their length but not their bytes (load generators need no copy).
    void SetKeepData(bool keep) { keepData_ = keep; }
    std::size_t Buffered() const { return buffer_.size() - offset_; }

private:
    std::string buffer_;
    std::size_t offset_ = 0;
    bool broken_ = false;
    bool keepData_ = true;
};

class CGameClient {
public:
    CGameClient() = default;
    ~CGameClient() { Close(); }
    CGameClient(const CGameClient&) = delete;
    CGameClient& operator=(const CGameClient&) = delete;

    // Connects to 127.0.0.1:port (blocking).
    bool Connect(int port);
    void Close();
    bool IsOpen() const { return socket_ != qxlib::inet::socket::kInvalidSocket; }

    // On a fresh connection: sends the 23-byte request and reads the 111-byte answer.
    bool RequestPolicy(std::string* answer, int timeoutMs = 5000);
    // On a fresh connection: sends the client tag and expects the greeting.
    bool Open(int timeoutMs = 5000);
    bool SetAddresses(const std::string& directory, const std::string& base);
    bool RequestFile(std::uint32_t tag1, std::uint32_t tag2, std::uint32_t tag3,
                     const std::string& name, const std::string& path);
    // The next answer in arrival order (answers may leave in another order than asked).
    bool ReadAnswer(FileAnswer* answer, int timeoutMs = 10000);
    // Requests a file and waits for the answer with the same tags and name; answers to
    // other requests that arrive meanwhile are kept for later ReadAnswer calls.
    bool Fetch(const std::string& path, FileAnswer* answer, int timeoutMs = 10000);

    bool SendRaw(const std::string& bytes);
    // Reads exactly n bytes (false on time-out or close).
    bool ReadExactly(std::string* out, std::size_t n, int timeoutMs);
    // Whether the server closed the connection within timeoutMs (data read is dropped).
    bool WaitClosed(int timeoutMs);

    qxlib::inet::socket::SocketHandle Handle() const { return socket_; }

private:
    // Reads what is available within timeoutMs into the parser: false on close/time-out.
    bool Pump(int timeoutMs);

    qxlib::inet::socket::SocketHandle socket_ = qxlib::inet::socket::kInvalidSocket;
    CAnswerParser parser_;
    std::deque<FileAnswer> kept_;
    std::uint32_t nextTag_ = 1;
    std::string pending_;  // bytes read beyond what ReadExactly asked for
};

}  // namespace gameclient
