#pragma once
// CSessionClient: one game-client connection of the session server. It greets a
// verified client, keeps the connection's cache directory and resource base (command 1)
// and answers file requests (command 2) from the cache when the cached copy is current,
// otherwise through the server's fetch. A connection that opens with an HTTP request
// line serves the web player instead (session_client_web.cpp): the page, Ruffle's files,
// the movie, and two WebSocket endpoints, one carrying this same game protocol, one the
// bridge. Everything runs on the server's work thread.
#include <cstdint>
#include <memory>
#include <string>

#include "qxlib/stream/stream.h"
#include "resserver/rv_server_client_socket.h"
#include "resserver/web_endpoint.h"
#include "resserver/web_request.h"
#include "resserver/websocket_frame.h"
#include "update/curl_http_client.h"

namespace resserver {

class CSessionServer;

class CSessionClient : public CCustomRVServerClientSocket {
public:
    CSessionClient(CSessionServer* server, qxlib::inet::socket::SocketHandle s,
                   const qxlib::inet::socket::SocketAddress* peer);
    ~CSessionClient() override;

    void OnDisconnect() override;
    void OnError(int code) override { (void)code; }
    void OnStep() override;
    void OnPacket(std::uint8_t command, PacketReader& reader) override;
    bool CheckClientTag(const std::uint8_t* first4) override;
    void OnVerified() override;
    bool PacketAllowed() override;
    bool ReceiveAllowed() override;
    void ReleaseClosedResources() override;
    void ProcessData(qxlib::inet::socket::RecvBuffer& buffer) override;
    bool OnHttpOpening() override;
    void PostOutgoing(qxlib::inet::socket::CDataPacket* packet) override;

    // What the connection speaks once its first bytes were seen.
    enum class WebMode {
        kNone,    // the game protocol over TCP (or nothing seen yet)
        kHttp,    // HTTP requests, one at a time
        kSocket,  // WebSocket whose binary messages carry the game protocol
        kBridge,  // WebSocket whose text messages are the bridge's invoke documents
    };
    WebMode Mode() const { return webMode_; }
    // A bridge connection sends document as one text message (work thread).
    void SendBridgeText(const std::string& document);

    qxlib::inet::socket::CDataPacket* NewFramedPacket(std::uint8_t command);
    void SendFramedPacket(qxlib::inet::socket::CDataPacket* packet);
    void HandleSetAddresses(PacketReader& reader);
    void HandleFileRequest(PacketReader& reader);
    void SendFileAnswer(bool failed, const char16_t* localPath, const char* url,
                        const std::uint8_t* data, std::uint32_t length, const char* name,
                        std::uint32_t tag1, std::uint32_t tag2, std::uint32_t tag3, int useTime);
    void SetLocalDirectory(const char16_t* dir);
    void SetResourceBase(const char* url);

    int Id() const { return id_; }
    void SetId(int id) { id_ = id; }
    std::uint64_t DisconnectTime() const { return disconnectTime_; }
    const std::u16string& LocalDirectory() const { return localDirectory_; }
    const std::string& ResourceBase() const { return resourceBase_; }
    // The server tells a connection when one of its fetches has ended (answered or not).
    void FetchEnded() { --pendingFetches_; }
    int PendingFetches() const { return pendingFetches_; }

    // A peer may keep at most this many fetches running, and this many answer bytes
    // unsent, before its further frames wait (bounding what one peer can pin).
    static constexpr int kMaxPendingFetches = 64;
    static constexpr std::int64_t kMaxUnsentBytes = 8 * 1024 * 1024;
    // Once this much input waits unparsed, nothing more is read (at most one receive
    // chunk more is held).
    static constexpr int kMaxBufferedInput = 1024 * 1024;
    // One packet holds a whole answer: larger files are answered as failed, from the
    // cache and after a fetch alike (the HTTP client fails such bodies already).
    static constexpr std::int64_t kMaxAnswerBytes = update::CCurlHttpClient::kMaxBodyBytes;
    // A cached file's bytes after its head leave straight from the file (sendfile, or a
    // view of it) when there are at least this many; fewer are cheaper to copy.
    static constexpr std::int64_t kSendFileMinimum = 32 * 1024;

private:
    // Appends size bytes of file to p (its head unscrambled when asked); false (p reset
    // and returned to the pool) when the file falls short.
    bool AppendFile(qxlib::inet::socket::CDataPacket* p,
                    std::unique_ptr<qxlib::stream::CFileStream> file, std::int64_t size,
                    bool unscramble);

    // The web side, session_client_web.cpp.
    void ProcessHttp(qxlib::inet::socket::RecvBuffer& buffer);
    void ProcessWebSocket(qxlib::inet::socket::RecvBuffer& buffer);
    void ProcessCarriedStream();
    void ServeWebRequest(const WebRequest& request);
    void RefuseWebRequest(int status, const char* reason, const WebRequest* request);
    void PostWebResponse(int status, const char* contentType, const std::string& body, bool close,
                         const char* extraHead = "");
    void ServeWebPlayerFile(const WebRequest& request, const WebRoute& route);
    void ServeMovie(const WebRequest& request, const std::string& name);
    // Answers the waiting movie request once the movie is ready (work thread, each step).
    void ServeWaitingMovie();
    // A file answer read whole: 304 when the request's validator matches, else 200.
    void PostWebFile(const WebRequest& request, const std::string& path, std::string body,
                     WebCaching caching);
    void WebFileAnswer(bool failed, const std::uint8_t* data, std::uint32_t length);
    void AcceptUpgrade(const WebRequest& request, WebMode mode);
    void PostWebSocketFrame(std::uint8_t opcode, const std::string& payload);
    void SendWebSocketClose(std::uint16_t code, const char* reason);
    // The request's method and target for the log: printable, cut, the secret hidden.
    std::string DescribeRequest(const WebRequest* request);

    // A file answer's packet with everything up to and including its length written.
    qxlib::inet::socket::CDataPacket* NewFileAnswer(const char* name, std::uint32_t tag1,
                                                    std::uint32_t tag2, std::uint32_t tag3,
                                                    bool failed, std::uint32_t length);
    void AnswerFailed(const char* name, std::uint32_t tag1, std::uint32_t tag2, std::uint32_t tag3,
                      const std::string& url);
    bool AnswerFromCache(std::unique_ptr<qxlib::stream::CFileStream> file, std::int64_t size,
                         const char* name, std::uint32_t tag1, std::uint32_t tag2,
                         std::uint32_t tag3);

    int id_ = 0;
    CSessionServer* server_;
    std::uint64_t disconnectTime_ = 0;
    std::uint64_t nextTrimTime_ = 0;
    std::u16string localDirectory_;
    std::string resourceBase_;
    int pendingFetches_ = 0;

    WebMode webMode_ = WebMode::kNone;
    bool webFetchPending_ = false;  // an HTTP answer waits for a fetch: no next request yet
    std::string webFetchPath_;
    // The movie's request waits for the movie's download (CSessionServer::SetMovieReady):
    // no next request is read until it is answered.
    bool webMovieWaiting_ = false;
    WebRequest webMovieRequest_;
    bool closeAfterSend_ = false;  // close once every queued byte has left
    bool closeFrameSent_ = false;
    CWebSocketReader webSocketReader_;
    // The game protocol's bytes as the socket endpoint's messages carried them.
    qxlib::inet::socket::RecvBuffer carried_;
};

}  // namespace resserver
