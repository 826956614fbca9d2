#include "resserver/session_client.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/base/web_address.h"
#include "qxlib/clock/clock.h"
#include "qxlib/log/log.h"
#include "qxlib/stream/stream.h"
#include "qxlib/string/strings.h"
#include "resserver/cache_path.h"
#include "resserver/resource_cache.h"
#include "resserver/resource_usage.h"
#include "resserver/session_server.h"
#include "update/resource_checksum.h"
#include "update/resource_scramble.h"

using update::kResourceScrambleHead;

namespace resserver {

using qxlib::inet::socket::CDataPacket;
using qxlib::inet::socket::SocketAddress;
using qxlib::inet::socket::SocketHandle;

namespace {

constexpr std::uint64_t kTrimInterval = 60000;
constexpr std::int64_t kReadBlock = 65536;
constexpr std::size_t kLocalDirectoryUnits = CSessionServer::kLocalDirectoryUnits;
constexpr std::size_t kResourceBaseBytes = CSessionServer::kResourceBaseBytes;

}  // namespace

CSessionClient::CSessionClient(CSessionServer* server, SocketHandle s, const SocketAddress* peer)
    : server_(server) {
    if (server) {
        SetClock(server->ClockFunction());
    }
    InitAccepted(s, peer);
}

CSessionClient::~CSessionClient() {
    Close();
    std::free(carried_.data);
}

void CSessionClient::OnDisconnect() {
    disconnectTime_ = Now();
    LogMessage(kLogInfo, "client %d disconnected", id_);
    if (webMode_ == WebMode::kBridge && server_) {
        server_->BridgeClosed(id_);
    }
}

void CSessionClient::ReleaseClosedResources() {
    CCustomRVServerClientSocket::ReleaseClosedResources();
    std::free(carried_.data);
    carried_ = qxlib::inet::socket::RecvBuffer();
    // A closed connection asks for nothing more: its addresses go too.
    std::u16string().swap(localDirectory_);
    std::string().swap(resourceBase_);
}

void CSessionClient::OnStep() {
    std::uint64_t now = Now();
    if (now >= nextTrimTime_) {
        TrimFreePackets();
        nextTrimTime_ = now + kTrimInterval;
    }
    ServeWaitingMovie();
    // A refusal or a close handshake ends the connection once its last bytes have left.
    if (closeAfterSend_ && IsConnected() && UnsentBytes() == 0) {
        Close();
    }
}

bool CSessionClient::CheckClientTag(const std::uint8_t* first4) {
    return std::memcmp(first4, kClientTag, 4) == 0;
}

void CSessionClient::OnVerified() {
    std::string dir = qxlib::string::Utf16ToUtf8(localDirectory_.c_str(), localDirectory_.size());
    LogMessage(kLogInfo, "连接新的客户端,localddr=%s", dir.c_str());
    CDataPacket* p = NewPacket();
    p->WriteBytes(kGreeting, 4);
    PostOutgoing(p);
}

bool CSessionClient::PacketAllowed() {
    return pendingFetches_ < kMaxPendingFetches && UnsentBytes() < kMaxUnsentBytes;
}

bool CSessionClient::ReceiveAllowed() {
    // Input after a refusal is read and dropped: closing on unread bytes would reset the
    // connection and could destroy the answer before the peer reads it.
    if (closeAfterSend_) {
        return true;
    }
    int raw = recv_->length + processing_->Unconsumed();
    if (webMode_ == WebMode::kSocket || webMode_ == WebMode::kBridge) {
        // One whole frame must fit before it can be taken; what the frames carried waits
        // under the same bound as a plain connection's input.
        return PacketAllowed() && carried_.Unconsumed() < kMaxBufferedInput &&
               raw < static_cast<int>(kMaxWebSocketMessage + kMaxWebSocketHead);
    }
    // Input waits in the socket while earlier frames still wait for room to be answered.
    return PacketAllowed() && raw < kMaxBufferedInput;
}

void CSessionClient::OnPacket(std::uint8_t command, PacketReader& reader) {
    if (command == kCommandSetAddresses) {
        HandleSetAddresses(reader);
    } else if (command == kCommandFile) {
        HandleFileRequest(reader);
    }
}

CDataPacket* CSessionClient::NewFramedPacket(std::uint8_t command) {
    CDataPacket* p = NewPacket();
    if (p->Capacity() < kFrameHeaderSize) {
        p->Reserve(kFrameHeaderSize);
    }
    PutUInt32(reinterpret_cast<unsigned char*>(p->Start()), kFrameMagic);
    p->SetDataEnd(kFrameHeaderSize);
    p->SetPosition(kFrameHeaderSize);
    p->WriteByte(command);
    return p;
}

void CSessionClient::SendFramedPacket(CDataPacket* packet) {
    PutUInt32(
        reinterpret_cast<unsigned char*>(packet->Start()) + 4,
        static_cast<std::uint32_t>(packet->Size() - kFrameHeaderSize + packet->FileRemaining()));
    PostOutgoing(packet);
}

void CSessionClient::SetLocalDirectory(const char16_t* dir) {
    localDirectory_ = dir ? dir : u"";
    // Room is kept for the separator and the terminator of the field.
    if (localDirectory_.size() > kLocalDirectoryUnits - 2) {
        localDirectory_.resize(kLocalDirectoryUnits - 2);
    }
    if (!localDirectory_.empty() && localDirectory_.back() != u'/' &&
        localDirectory_.back() != u'\\') {
        localDirectory_.push_back(kPathSeparator);
    }
}

void CSessionClient::SetResourceBase(const char* url) {
    resourceBase_ = url ? url : "";
    if (resourceBase_.size() > kResourceBaseBytes - 2) {
        resourceBase_.resize(kResourceBaseBytes - 2);
    }
    if (!resourceBase_.empty() && resourceBase_.back() != '/') {
        resourceBase_.push_back('/');
    }
}

void CSessionClient::HandleSetAddresses(PacketReader& reader) {
    char dir[kLocalDirectoryCapacity];
    reader.ReadString(dir, sizeof dir);
    std::u16string wide = qxlib::string::Utf8ToUtf16(std::string(dir));
    if (wide.size() + 1 > 128) {
        LogMessage(kLogInfo, "地址设置error");
        return;
    }
    // The peer may only move the cache inside the server's own directory.
    if (server_ && IsInsideDirectory(server_->LocalDirectory(), wide)) {
        LogMessage(kLogInfo, "本地地址设置为%s", dir);
        SetLocalDirectory(wide.c_str());
    } else {
        LogMessage(kLogError, "本地地址%s不在资源目录内，拒绝", dir);
    }
    char base[kResourceBaseCapacity];
    reader.ReadString(base, sizeof base);
    std::u16string wideBase = qxlib::string::Utf8ToUtf16(std::string(base));
    if (wideBase.size() + 1 > 128) {
        LogMessage(kLogError, "资源地址设置error");
        return;
    }
    // The base decides which server the fetched bytes come from, and so what is stored in
    // the cache: a peer may choose another folder of the launcher's own content server only.
    std::string origin = app::OriginOf(base);
    if (!server_ || origin.empty() || origin != app::OriginOf(server_->ResourceBase())) {
        LogMessage(kLogError, "resource base %s refused: not on the launcher's content server",
                   base);
        return;
    }
    LogMessage(kLogInfo, "资源地址设置为%s", base);
    SetResourceBase(base);
}

CDataPacket* CSessionClient::NewFileAnswer(const char* name, std::uint32_t tag1, std::uint32_t tag2,
                                           std::uint32_t tag3, bool failed, std::uint32_t length) {
    CDataPacket* p = NewFramedPacket(kCommandFile);
    p->WriteUInt32(tag1);
    p->WriteUInt32(tag2);
    p->WriteUInt32(tag3);
    p->WriteString(name, -1);
    p->WriteByte(failed ? 1 : 0);
    p->WriteUInt32(length);
    return p;
}

void CSessionClient::AnswerFailed(const char* name, std::uint32_t tag1, std::uint32_t tag2,
                                  std::uint32_t tag3, const std::string& url) {
    CDataPacket* p = NewFileAnswer(name, tag1, tag2, tag3, true, 0);
    p->WriteString(url.c_str(), -1);
    SendFramedPacket(p);
}

bool CSessionClient::AnswerFromCache(std::unique_ptr<qxlib::stream::CFileStream> file,
                                     std::int64_t size, const char* name, std::uint32_t tag1,
                                     std::uint32_t tag2, std::uint32_t tag3) {
    if (!file || size < 0 || size > kMaxAnswerBytes) {
        return false;
    }
    CDataPacket* p = NewFileAnswer(name, tag1, tag2, tag3, false, static_cast<std::uint32_t>(size));
    if (!AppendFile(p, std::move(file), size, true)) {
        return false;
    }
    SendFramedPacket(p);
    return true;
}

bool CSessionClient::AppendFile(CDataPacket* p, std::unique_ptr<qxlib::stream::CFileStream> file,
                                std::int64_t size, bool unscramble) {
    int header = p->Size();
    // The scrambled head is undone in the packet; a long rest leaves straight from the file.
    std::int64_t head = size < kResourceScrambleHead ? size : kResourceScrambleHead;
    std::int64_t copy = size - head >= kSendFileMinimum ? head : size;
    // Large reads straight into the packet. A stop of the server ends a long read early
    // (the connection is closed right after).
    std::int64_t copied = 0;
    auto copyUpTo = [&](std::int64_t limit) {
        if (p->Capacity() < header + limit) {
            // The bytes read so far count as data, so that growing keeps them.
            p->SetDataEnd(header + static_cast<int>(copied));
            p->Reserve(header + static_cast<int>(limit));
        }
        while (copied < limit) {
            if (server_ && server_->CacheReadProbe()) {
                server_->CacheReadProbe()();
            }
            if (server_ && server_->StopRequested()) {
                return;
            }
            std::int64_t want = limit - copied < kReadBlock ? limit - copied : kReadBlock;
            std::int64_t n = file->Read(p->Start() + header + copied, want);
            if (n <= 0) {
                return;
            }
            copied += n;
        }
    };
    copyUpTo(copy);
    std::unique_ptr<qxlib::inet::socket::CFileRange> rest;
    if (copied == copy && copy < size) {
        rest = qxlib::inet::socket::CFileRange::Open(file, copy, size - copy);
        if (!rest) {
            copyUpTo(size);  // the system cannot send from the file: copied after all
        }
    }
    if (copied + (rest ? rest->Remaining() : 0) != size) {
        // The file shrank or a read failed: the length already written would be a lie.
        p->Reset();
        PostPacket(p);
        return false;
    }
    if (unscramble) {
        ScrambleHead(reinterpret_cast<unsigned char*>(p->Start() + header), static_cast<int>(head));
    }
    p->SetPosition(header + static_cast<int>(copied));
    p->SetDataEnd(header + static_cast<int>(copied));
    p->AttachFile(std::move(rest));
    return true;
}

void CSessionClient::HandleFileRequest(PacketReader& reader) {
    std::uint32_t tag1 = reader.ReadUInt32();
    std::uint32_t tag2 = reader.ReadUInt32();
    std::uint32_t tag3 = reader.ReadUInt32();
    char name[kNameCapacity];
    char path[kPathCapacity];
    reader.ReadString(name, sizeof name);
    reader.ReadString(path, sizeof path);
    std::string url = resourceBase_ + path;

    std::u16string full;
    CachePathKind kind = ClassifyCachePath(localDirectory_, path, kWidePathUnits, &full);
    if (kind == CachePathKind::kRefused) {
        LogMessage(kLogError, "refused file path %s", path);
        AnswerFailed(name, tag1, tag2, tag3, url);
        return;
    }
    if (kind == CachePathKind::kCacheable) {
        // For the next start's prefetch.
        SessionResourceUsage().Note(localDirectory_, path, TickCount64());
        // One open serves the checksum's open test, the stamp and the answer.
        std::uint32_t sum = 0;
        std::unique_ptr<qxlib::stream::CFileStream> file;
        std::int64_t size = 0;
        bool cached = server_ && server_->ChecksumMemo().Checksum(full, &sum, &file, &size) &&
                      sum == static_cast<std::uint32_t>(ExpectedChecksum(path));
        if (cached) {
            if (!AnswerFromCache(std::move(file), size, name, tag1, tag2, tag3)) {
                LogMessage(kLogError, "cached file %s could not be read", path);
                AnswerFailed(name, tag1, tag2, tag3, url);
                return;
            }
            // The cache's answers are timed too, so that a start's log shows when the
            // movie got each resource, fetched or not.
            LogMessage(kLogInfo, "answered file %s from the cache,tick=%u", path,
                       static_cast<unsigned>(Now()));
            return;
        }
    }
    // A path that no cache file can hold is fetched all the same, only not stored.
    std::string local = kind == CachePathKind::kCacheable
                            ? qxlib::string::Utf16ToUtf8(full.c_str(), full.size())
                            : std::string(path);
    LogMessage(kLogInfo, "gets file %s,tick=%u", local.c_str(), static_cast<unsigned>(Now()));
    if (server_ && server_->FetchRemote(url.c_str(), full.c_str(), id_, name, tag1, tag2, tag3)) {
        ++pendingFetches_;
    }
}

void CSessionClient::SendFileAnswer(bool failed, const char16_t* localPath, const char* url,
                                    const std::uint8_t* data, std::uint32_t length,
                                    const char* name, std::uint32_t tag1, std::uint32_t tag2,
                                    std::uint32_t tag3, int useTime) {
    std::string local = qxlib::string::Utf16ToUtf8(localPath ? localPath : u"");
    LogMessage(kLogInfo, "get file from remote %s,tick=%u,usetime=%d", local.c_str(),
               static_cast<unsigned>(Now()), useTime);
    if (webMode_ == WebMode::kHttp) {
        WebFileAnswer(failed, data, length);
        return;
    }
    // One packet holds the whole answer: a body past the cap is answered as failed.
    if (!failed && length > kMaxAnswerBytes) {
        failed = true;
    }
    CDataPacket* p = NewFileAnswer(name, tag1, tag2, tag3, failed, length);
    if (!failed) {
        p->WriteBytes(data, static_cast<int>(length));
    } else {
        p->WriteString(url, -1);
    }
    SendFramedPacket(p);
}

}  // namespace resserver
