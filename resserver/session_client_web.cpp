// The web side of a session connection: HTTP requests for the web player's page, Ruffle's
// files and the movie, and the two WebSocket endpoints. Work thread, like the rest.
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "qxlib/log/log.h"
#include "qxlib/string/strings.h"
#include "resserver/cache_path.h"
#include "resserver/resource_cache.h"
#include "resserver/session_client.h"
#include "resserver/session_server.h"
#include "resserver/web_endpoint.h"

namespace resserver {

using qxlib::inet::socket::CDataPacket;
using qxlib::inet::socket::GrowRecvBuffer;
using qxlib::inet::socket::RecvBuffer;

namespace {

// The log shows at most this much of a refused request's method and target.
constexpr std::size_t kLoggedTextBytes = 120;

// Bytes outside 0x20 to 0x7E become '?', so a CR LF in a request cannot start a forged-looking
// line in the log, and a multi-byte UTF-8 character shows as one '?' per byte. A text of 121 bytes
// comes out as its first 120 and "..."; one of exactly 120 gets no dots.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, kLoggedTextBytes)) {
        auto u = static_cast<unsigned char>(c);
        out.push_back(u >= 0x20 && u < 0x7F ? c : '?');
    }
    if (text.size() > kLoggedTextBytes) {
        out += "...";
    }
    return out;
}

}  // namespace

// Switching the mode here is also the signal to ProcessData, which looks at webMode_ after the
// base class's ProcessData returns to learn that the opening was HTTP. False leaves the mode as it
// was.
bool CSessionClient::OnHttpOpening() {
    // Only a connection's own first bytes may be HTTP, never bytes a WebSocket carried.
    if (webMode_ != WebMode::kNone) {
        return false;
    }
    webMode_ = WebMode::kHttp;
    return true;
}

// Routes input by mode: with the mode still kNone the base class reads it as the game protocol,
// else ProcessHttp or ProcessWebSocket does. Those two merely advance the cursor, so the
// compaction at the end is what takes the used bytes out.
void CSessionClient::ProcessData(RecvBuffer& buffer) {
    // The last answer or close frame is already queued, so whatever the peer still sends is marked
    // as consumed and dropped unparsed.
    if (closeAfterSend_) {
        buffer.cursor = buffer.data + buffer.length;
        CompactBuffers();
        return;
    }
    if (webMode_ == WebMode::kNone) {
        CCustomRVServerClientSocket::ProcessData(buffer);
        if (webMode_ != WebMode::kHttp) {
            return;
        }
        // The opening was HTTP: its bytes are still there, and still the processing buffer.
    }
    // The base class's call above may have ended the connection, hence the check before parsing
    // further.
    if (IsConnected()) {
        if (webMode_ == WebMode::kHttp) {
            ProcessHttp(*processing_);
        } else {
            ProcessWebSocket(*processing_);
        }
    }
    CompactBuffers();
}

// The secret is replaced before Printable cuts the target: cutting first could leave part of a
// secret that straddles byte 120, which the search would then miss.
std::string CSessionClient::DescribeRequest(const WebRequest* request) {
    if (!request) {
        return "(no request head)";
    }
    std::string target = request->target;
    const std::string& secret = server_ ? server_->WebSecret() : std::string();
    // An empty secret must skip the search: find with an empty string gives 0, and the replace
    // would put "<secret>" in front of every target.
    std::size_t at = secret.empty() ? std::string::npos : target.find(secret);
    if (at != std::string::npos) {
        target.replace(at, secret.size(), "<secret>");
    }
    return Printable(request->method) + " " + Printable(target);
}

// Parses heads in a loop until the input runs out or an answer has to wait. Requests a client
// sends ahead stay in the buffer meanwhile, which keeps the answers in the order of the requests,
// as HTTP/1.1 demands.
void CSessionClient::ProcessHttp(RecvBuffer& buffer) {
    // One request at a time: the next head is read once the answer is queued.
    while (IsConnected() && webMode_ == WebMode::kHttp && !closeAfterSend_ && !webFetchPending_ &&
           !webMovieWaiting_ && buffer.Unconsumed() > 0) {
        WebRequest request;
        std::size_t headLength = 0;
        WebHeadStatus status = ParseWebRequestHead(
            buffer.cursor, static_cast<std::size_t>(buffer.Unconsumed()), &request, &headLength);
        // The cursor has not moved, so the next call parses the same head again from its start,
        // with the newly received bytes behind it.
        if (status == WebHeadStatus::kIncomplete) {
            return;
        }
        // Without a parsed head there is no known place where the next request starts. This
        // refusal and the one below therefore end the connection, and pass no request to describe.
        if (status == WebHeadStatus::kTooLarge) {
            RefuseWebRequest(431, "request head too large", nullptr);
            return;
        }
        if (status == WebHeadStatus::kMalformed) {
            RefuseWebRequest(400, "malformed request head", nullptr);
            return;
        }
        // Consumed before the request is served: after an upgrade the cursor must stand on the
        // first frame, and after a waiting answer on the next head.
        buffer.cursor += headLength;
        // Only GET is served, and a GET has no body: one announced would be read as the
        // next request.
        if (request.method == "GET" &&
            (request.Find("transfer-encoding") ||
             (request.Find("content-length") && *request.Find("content-length") != "0"))) {
            // The length is compared as text, so "0" passes and "00" is refused. The refusal sets
            // closeAfterSend_, so the announced body is dropped by ProcessData instead of being
            // parsed as a head.
            RefuseWebRequest(400, "request with a body", &request);
            return;
        }
        ServeWebRequest(request);
    }
    if (webMode_ == WebMode::kSocket || webMode_ == WebMode::kBridge) {
        // Bytes after the upgrade are the first frames.
        ProcessWebSocket(buffer);
    }
}

// Either answers at once, starts a wait (webFetchPending_ or webMovieWaiting_) that holds back
// ProcessHttp's loop, or changes the mode through AcceptUpgrade. A new route must do one of these,
// or the client gets no answer and later ones shift out of step.
void CSessionClient::ServeWebRequest(const WebRequest& request) {
    WebRoute route = RouteWebRequest(request, server_ ? server_->WebRules() : WebEndpointRules());
    IWebPlayerHost* host = server_ ? server_->WebPlayerHost() : nullptr;
    // Handled before the log line below, so that a refused request is logged once, by
    // RefuseWebRequest. The kRefused case in the switch just completes the enumeration.
    if (route.kind == WebRoute::kRefused) {
        RefuseWebRequest(route.status, route.reason, &request);
        return;
    }
    LogMessage(kLogInfo, "web request %s", DescribeRequest(&request).c_str());
    switch (route.kind) {
        case WebRoute::kPage:
            if (!host) {
                RefuseWebRequest(404, "no player page", &request);
                return;
            }
            PostWebResponse(200, WebContentType(kWebPageName), host->PlayerPage(), false);
            return;
        case WebRoute::kWebPlayerFile:
            ServeWebPlayerFile(request, route);
            return;
        case WebRoute::kMovie:
            if (!server_->MovieReady()) {
                LogMessage(kLogInfo, "web request for the movie waits for its download");
                webMovieWaiting_ = true;
                // Kept as a copy because the request is a local of ProcessHttp's loop, and
                // ServeWaitingMovie needs its headers later to compare the validator.
                webMovieRequest_ = request;
                return;
            }
            ServeMovie(request, server_->WebRules().movieName);
            return;
        case WebRoute::kSocket:
            AcceptUpgrade(request, WebMode::kSocket);
            return;
        case WebRoute::kBridge:
            if (!host) {
                RefuseWebRequest(404, "no bridge", &request);
                return;
            }
            AcceptUpgrade(request, WebMode::kBridge);
            return;
        case WebRoute::kRefused:
            return;
    }
}

// The reason goes to the log alone; the peer gets the status text. Each refusal closes the
// connection once sent. A 405 also names the permitted method, since HTTP requires an Allow header
// there.
void CSessionClient::RefuseWebRequest(int status, const char* reason, const WebRequest* request) {
    LogMessage(kLogError, "web request refused: %d %s (%s)", status, reason,
               DescribeRequest(request).c_str());
    PostWebResponse(status, "text/plain; charset=utf-8", std::string(WebStatusText(status)) + "\n",
                    true, status == 405 ? "Allow: GET\r\n" : "");
}

// Head and body travel in one packet. With close set, closeAfterSend_ stops ProcessHttp's loop and
// makes ProcessData discard further input, while the queued bytes still go out.
void CSessionClient::PostWebResponse(int status, const char* contentType, const std::string& body,
                                     bool close, const char* extraHead) {
    std::string head = WebResponseHead(status, contentType, static_cast<std::int64_t>(body.size()),
                                       close, extraHead);
    CDataPacket* p = NewPacket();
    p->WriteBytes(head.data(), static_cast<int>(head.size()));
    p->WriteBytes(body.data(), static_cast<int>(body.size()));
    PostPacket(p);
    if (close) {
        closeAfterSend_ = true;
    }
}

namespace {

// Reads the open file whole; false when it falls short.
bool ReadWhole(qxlib::stream::CFileStream& file, std::int64_t size, std::string* out) {
    out->resize(static_cast<std::size_t>(size));
    std::int64_t got = 0;
    // One Read may deliver less than asked, so the loop goes on from where it stopped. Zero or a
    // negative result before size bytes means failure; a size of 0 succeeds without reading.
    while (got < size) {
        std::int64_t n = file.Read(&(*out)[static_cast<std::size_t>(got)], size - got);
        if (n <= 0) {
            return false;
        }
        got += n;
    }
    return true;
}

// Brings its own CR LF because it is handed to WebResponseHead as a complete extra header line,
// like the Allow line of a refusal.
std::string ValidatorField(const std::string& tag) {
    return "ETag: " + tag + "\r\n";
}

}  // namespace

// An immutable file's tag comes from its path and size, the others' from the CRC-32 and size of
// the body. The body must therefore be the plain, unscrambled bytes, or a cached copy and a
// fetched one would get different tags.
void CSessionClient::PostWebFile(const WebRequest& request, const std::string& path,
                                 std::string body, WebCaching caching) {
    std::string tag =
        caching == WebCaching::kImmutable
            ? WebNameTag(path, static_cast<std::int64_t>(body.size()))
            : WebContentTag(
                  static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                                                   static_cast<uInt>(body.size()))),
                  static_cast<std::int64_t>(body.size()));
    std::string field = ValidatorField(tag);
    // The client already holds this content: the 304 head goes out without a body and with -1 in
    // place of a length.
    if (WebTagMatches(request, tag)) {
        std::string head =
            WebResponseHead(304, WebContentType(path), -1, false, field.c_str(), caching);
        CDataPacket* p = NewPacket();
        p->WriteBytes(head.data(), static_cast<int>(head.size()));
        PostPacket(p);
        return;
    }
    std::string head =
        WebResponseHead(200, WebContentType(path), static_cast<std::int64_t>(body.size()), false,
                        field.c_str(), caching);
    CDataPacket* p = NewPacket();
    p->WriteBytes(head.data(), static_cast<int>(head.size()));
    p->WriteBytes(body.data(), static_cast<int>(body.size()));
    PostPacket(p);
}

// Ends in one of three ways: an answer from the cache, a fetch that WebFileAnswer completes later,
// or an error response. A path that is neither refused nor cacheable skips the cache and goes
// straight to the fetch.
void CSessionClient::ServeWebPlayerFile(const WebRequest& request, const WebRoute& route) {
    // Ruffle's files are resources like any other: the cache when current, else fetched
    // from the resource base and stored.
    const std::string& path = route.path;
    std::string url = resourceBase_ + path;
    std::u16string full;
    CachePathKind kind = ClassifyCachePath(localDirectory_, path.c_str(), kCachePathUnits, &full);
    if (kind == CachePathKind::kRefused) {
        RefuseWebRequest(403, "path outside the served folders", nullptr);
        return;
    }
    if (kind == CachePathKind::kCacheable) {
        std::uint32_t sum = 0;
        std::unique_ptr<qxlib::stream::CFileStream> file;
        std::int64_t size = 0;
        // A dictionary that lists the file decides as for any resource. One that does not
        // (its entry reads 0) leaves a present copy current: Ruffle's builds name their
        // chunks by content hash, and an operator who lists webplayer/ gets updates.
        auto expected = static_cast<std::uint32_t>(ExpectedChecksum(path.c_str()));
        // Checksum also hands back the open file and its size, which the code below reads without
        // opening the path again. With a sum of 0x1234, an expected value of 0x1234 or 0 serves
        // the copy; 0x9999 leads to a fetch.
        bool cached = server_ && server_->ChecksumMemo().Checksum(full, &sum, &file, &size) &&
                      (sum == expected || expected == 0);
        if (cached) {
            if (size > kMaxAnswerBytes) {
                PostWebResponse(500, "text/plain; charset=utf-8", "too large\n", true);
                return;
            }
            if (route.caching != WebCaching::kImmutable) {
                // The validator is the content's: read it whole (ruffle.js is small).
                std::string body;
                if (!ReadWhole(*file, size, &body)) {
                    LogMessage(kLogError, "cached file %s could not be read", path.c_str());
                    PostWebResponse(500, "text/plain; charset=utf-8", "unreadable\n", true);
                    return;
                }
                // The cached copy's head is stored scrambled, and this turns it back. It has to
                // happen before PostWebFile, which computes the CRC over the body and sends it as
                // it is.
                ScrambleHead(reinterpret_cast<unsigned char*>(&body[0]),
                             static_cast<int>(body.size()));
                PostWebFile(request, path, std::move(body), route.caching);
                return;
            }
            // The name carries the content's hash: so does the validator, and the bytes
            // leave straight from the file.
            std::string field = ValidatorField(WebNameTag(path, size));
            // Path and size are enough for this tag, so a match is answered without reading the
            // content.
            if (WebTagMatches(request, WebNameTag(path, size))) {
                std::string head = WebResponseHead(304, WebContentType(path), -1, false,
                                                   field.c_str(), route.caching);
                CDataPacket* p = NewPacket();
                p->WriteBytes(head.data(), static_cast<int>(head.size()));
                PostPacket(p);
                return;
            }
            std::string head = WebResponseHead(200, WebContentType(path), size, false,
                                               field.c_str(), route.caching);
            CDataPacket* p = NewPacket();
            p->WriteBytes(head.data(), static_cast<int>(head.size()));
            // AppendFile takes over the file, and on false has already returned p to the pool, so
            // p must not be touched again. The 200 head was not posted yet, which leaves room for
            // a clean 500.
            if (!AppendFile(p, std::move(file), size, true)) {
                LogMessage(kLogError, "cached file %s could not be read", path.c_str());
                PostWebResponse(500, "text/plain; charset=utf-8", "unreadable\n", true);
                return;
            }
            PostPacket(p);
            return;
        }
    }
    std::string local = kind == CachePathKind::kCacheable
                            ? qxlib::string::Utf16ToUtf8(full.c_str(), full.size())
                            : path;
    LogMessage(kLogInfo, "gets file %s,tick=%u", local.c_str(), static_cast<unsigned>(Now()));
    // The wait state is set once the fetch has started: pendingFetches_ is counted down by
    // FetchEnded, webFetchPending_ holds back the next request until WebFileAnswer, and the path
    // is kept because the request is gone by then.
    if (server_ && server_->FetchRemote(url.c_str(), full.c_str(), id_, path.c_str(), 0, 0, 0)) {
        ++pendingFetches_;
        webFetchPending_ = true;
        webFetchPath_ = path;
        return;
    }
    PostWebResponse(502, "text/plain; charset=utf-8", "no content server\n", true);
}

// Completes the fetch begun by ServeWebPlayerFile; an answer nobody waits for is ignored. The flag
// is cleared on failure too, else no further request would be read. A failed fetch keeps the
// connection open. The original request is not kept, so a blank one goes to PostWebFile along with
// the fetched bytes.
void CSessionClient::WebFileAnswer(bool failed, const std::uint8_t* data, std::uint32_t length) {
    if (!webFetchPending_) {
        return;
    }
    webFetchPending_ = false;
    if (failed || length > kMaxAnswerBytes) {
        LogMessage(kLogError, "web file %s not fetched", webFetchPath_.c_str());
        PostWebResponse(502, "text/plain; charset=utf-8", "not fetched\n", false);
        return;
    }
    // The same validator as the stored copy will give, so the next start revalidates.
    PostWebFile(
        WebRequest(), webFetchPath_, std::string(reinterpret_cast<const char*>(data), length),
        IsContentHashedName(webFetchPath_) ? WebCaching::kImmutable : WebCaching::kRevalidate);
}

// Unlike a player file, a movie missing from the local directory is not fetched here but answered
// with 404. Its tag is taken from the content, so a movie replaced under the same name gets a new
// tag and reaches the client.
void CSessionClient::ServeMovie(const WebRequest& request, const std::string& name) {
    // The movie lies in the local directory as it was downloaded, unscrambled.
    std::u16string full;
    if (ClassifyCachePath(localDirectory_, name.c_str(), kCachePathUnits, &full) !=
        CachePathKind::kCacheable) {
        RefuseWebRequest(404, "no movie", nullptr);
        return;
    }
    auto file = std::make_unique<qxlib::stream::CFileStream>(
        full.c_str(), qxlib::stream::kModeRead | qxlib::stream::kShareRead);
    // A handle of -1 means the open failed. It becomes size -1, so that a missing and an oversized
    // movie share the 404 below.
    std::int64_t size = file->Handle() == -1 ? -1 : file->GetSize();
    if (size < 0 || size > kMaxAnswerBytes) {
        RefuseWebRequest(404, "no movie", nullptr);
        return;
    }
    std::string body;
    if (!ReadWhole(*file, size, &body)) {
        PostWebResponse(500, "text/plain; charset=utf-8", "unreadable\n", true);
        return;
    }
    PostWebFile(request, name, std::move(body), WebCaching::kRevalidate);
}

void CSessionClient::ServeWaitingMovie() {
    if (!webMovieWaiting_ || !IsConnected() || !server_ || !server_->MovieReady()) {
        return;
    }
    // Cleared before the answer, so the next step does not answer again and ProcessHttp may go on
    // to the next request.
    webMovieWaiting_ = false;
    LogMessage(kLogInfo, "web request for the movie answered after its download");
    // A request that came behind it is read at the next step's ProcessData.
    ServeMovie(webMovieRequest_, server_->WebRules().movieName);
}

// Precondition: the request carries a Sec-WebSocket-Key header, as the lookup's result is
// dereferenced directly. An empty accept value means the handshake cannot be computed, and the
// connection stays HTTP until the refusal closes it.
void CSessionClient::AcceptUpgrade(const WebRequest& request, WebMode mode) {
    std::string accept = WebSocketAcceptValue(*request.Find("sec-websocket-key"));
    if (accept.empty()) {
        RefuseWebRequest(500, "no SHA-1 for the handshake", &request);
        return;
    }
    std::string head =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept + "\r\n\r\n";
    CDataPacket* p = NewPacket();
    p->WriteBytes(head.data(), static_cast<int>(head.size()));
    PostPacket(p);
    // The order matters: the 101 response is queued first, as plain HTTP, then the mode changes,
    // then the server hears of the bridge. A document sent from within BridgeOpened thus passes
    // SendBridgeText's mode check and follows the handshake.
    webMode_ = mode;
    if (mode == WebMode::kBridge && server_) {
        server_->BridgeOpened(id_);
    }
}

// Posts directly, not through PostOutgoing, which in kSocket mode would wrap the finished frame in
// a second one.
void CSessionClient::PostWebSocketFrame(std::uint8_t opcode, const std::string& payload) {
    std::string frame = EncodeWebSocketFrame(opcode, payload);
    CDataPacket* p = NewPacket();
    p->WriteBytes(frame.data(), static_cast<int>(frame.size()));
    PostPacket(p);
}

// At most one close frame leaves, however often this is called. closeAfterSend_ then ends
// ProcessWebSocket's loop, and closeFrameSent_ makes SendBridgeText drop later documents.
void CSessionClient::SendWebSocketClose(std::uint16_t code, const char* reason) {
    if (!closeFrameSent_) {
        PostWebSocketFrame(kWsClose, WebSocketClosePayload(code, reason));
        closeFrameSent_ = true;
    }
    closeAfterSend_ = true;
}

void CSessionClient::SendBridgeText(const std::string& document) {
    if (webMode_ != WebMode::kBridge || closeFrameSent_) {
        return;
    }
    // Tested before queueing, and a document is dropped whole, so the peer never sees a partial
    // one. With 8,388,607 bytes unsent the next document is still taken, whatever its size; at
    // 8,388,608 it is dropped.
    if (UnsentBytes() >= kMaxUnsentBytes) {
        LogMessage(kLogError, "bridge %d does not read: document dropped", id_);
        return;
    }
    PostWebSocketFrame(kWsText, document);
}

void CSessionClient::PostOutgoing(CDataPacket* packet) {
    if (webMode_ != WebMode::kSocket) {
        PostPacket(packet);
        return;
    }
    // Each packet of the game protocol leaves as one binary message: its head goes first
    // as a packet of its own, so that an answer sent from the file stays untouched.
    std::int64_t size = packet->Size() + packet->FileRemaining();
    // An empty packet gets no head, as that would reach the peer as an empty binary message.
    if (size == 0) {
        PostPacket(packet);
        return;
    }
    // The head announces memory and file bytes together: 100 bytes plus 40,000 from the file give
    // 40,100, which takes a 4-byte head. Nothing may be posted between the two packets below,
    // because the peer would count it as part of this message.
    std::uint8_t head[kMaxWebSocketHead];
    std::size_t n = EncodeWebSocketHead(kWsBinary, static_cast<std::uint64_t>(size), head);
    CDataPacket* h = NewPacket();
    h->WriteBytes(head, static_cast<int>(n));
    PostPacket(h);
    PostPacket(packet);
}

void CSessionClient::ProcessWebSocket(RecvBuffer& buffer) {
    while (IsConnected() && !closeAfterSend_ && buffer.Unconsumed() > 0) {
        // What the frames carried waits for the session: stop taking more meanwhile.
        if (webMode_ == WebMode::kSocket && carried_.Unconsumed() >= kMaxBufferedInput) {
            // The frames stay unread in the socket's buffer, and the call after the loop tries to
            // work off the carried bytes. The limit is tested before a frame is read, so one
            // message may still take carried_ past it.
            break;
        }
        std::size_t used = 0;
        CWebSocketReader::Event event =
            webSocketReader_.Next(reinterpret_cast<const std::uint8_t*>(buffer.cursor),
                                  static_cast<std::size_t>(buffer.Unconsumed()), &used);
        // Advanced before the event is examined, because the reader may have taken bytes even when
        // it needs more; offering them again would corrupt the frame.
        buffer.cursor += used;
        if (event == CWebSocketReader::Event::kNeedMore) {
            break;
        }
        const std::string& payload = webSocketReader_.Payload();
        switch (event) {
            case CWebSocketReader::Event::kMessage: {
                bool binary = webSocketReader_.Opcode() == kWsBinary;
                if (webMode_ == WebMode::kSocket && binary) {
                    int n = static_cast<int>(payload.size());
                    // The room is counted from length, behind the bytes still waiting. With a
                    // capacity of 4096 and a length of 4000, a message of 200 finds 96 free and
                    // the buffer grows.
                    if (carried_.capacity - carried_.length < n) {
                        GrowRecvBuffer(carried_, n);
                    }
                    // An empty first message asks for no growth above, yet the terminator below
                    // needs memory to be written to.
                    if (!carried_.data) {
                        GrowRecvBuffer(carried_, kRecvGrowth);
                    }
                    std::memcpy(carried_.data + carried_.length, payload.data(),
                                static_cast<std::size_t>(n));
                    carried_.length += n;
                    carried_.data[carried_.length] = '\0';
                    // The game protocol's bytes go through at once, frames after frames.
                    ProcessCarriedStream();
                } else if (webMode_ == WebMode::kBridge && !binary) {
                    if (IWebPlayerHost* host = server_ ? server_->WebPlayerHost() : nullptr) {
                        host->OnBridgeMessage(id_, payload);
                    }
                } else {
                    // Text on the game endpoint or binary on the bridge ends up here. The close
                    // sets closeAfterSend_, so frames behind the wrong one are not handled.
                    LogMessage(kLogError, "websocket %d: unexpected %s message, closing", id_,
                               binary ? "binary" : "text");
                    SendWebSocketClose(kWsCloseUnsupportedData, "unexpected message type");
                }
                break;
            }
            case CWebSocketReader::Event::kPing:
                // RFC 6455 wants the ping's own payload back in the pong.
                PostWebSocketFrame(kWsPong, payload);
                break;
            case CWebSocketReader::Event::kClose:
                // The peer's code goes back as the RFC asks; then the TCP connection ends.
                SendWebSocketClose(webSocketReader_.CloseCode(), "");
                break;
            case CWebSocketReader::Event::kError:
                LogMessage(kLogError, "websocket %d: %s, closing with %d", id_,
                           webSocketReader_.ErrorText(), webSocketReader_.CloseCode());
                SendWebSocketClose(webSocketReader_.CloseCode(), webSocketReader_.ErrorText());
                break;
            case CWebSocketReader::Event::kFrame:
            case CWebSocketReader::Event::kPong:
            // Already left the loop above; listed so that the switch names it.
            case CWebSocketReader::Event::kNeedMore:
                break;
        }
    }
    // Runs even when the loop took no frame, so that input held back earlier gets another try.
    if (webMode_ == WebMode::kSocket) {
        ProcessCarriedStream();
    }
}

// Feeds the carried bytes to the same parser as a plain TCP connection. Message borders mean
// nothing here: a game packet may span several messages, and its unfinished part waits in carried_
// for the rest.
void CSessionClient::ProcessCarriedStream() {
    if (!IsConnected() || carried_.Unconsumed() <= 0) {
        return;
    }
    ConsumeStream(carried_);
    // The buffer may be gone after parsing, and then there is nothing to move.
    if (!carried_.data) {
        return;
    }
    // Keep only what is left, at the front.
    int left = carried_.Unconsumed();
    if (left < 0) {
        left = 0;
    }
    // With 100 bytes of which 20 were used, the remaining 80 move to the front over an area they
    // partly occupy, hence memmove. Length, cursor and terminator must then be reset together, as
    // ProcessWebSocket appends at length.
    std::memmove(carried_.data, carried_.cursor, static_cast<std::size_t>(left));
    carried_.length = left;
    carried_.cursor = carried_.data;
    carried_.data[left] = '\0';
}

}  // namespace resserver
