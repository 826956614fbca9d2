/*
 * Speaks the client side of a framed protocol to a server on the local machine, over one TCP
 * connection. Requests are built as byte strings by the encoders and pushed out whole by SendRaw.
 * What comes back passes first through pending_, which serves the fixed-size replies, and then
 * through Pump into the parser, which cuts it into answers. Fetch sets answers to other requests
 * aside in kept_, and ReadAnswer drains that queue before it touches the parser. Connect comes
 * first, then Open, and only then commands, because the parser takes the first byte after the
 * greeting as the start of a frame.
 */
#include "tools/game_client.h"

#include <chrono>

#include "resserver/protocol.h"

namespace gameclient {

namespace sock = qxlib::inet::socket;

namespace {

void PutU32(std::string* out, std::uint32_t v) {
    unsigned char b[4];
    resserver::PutUInt32(b, v);
    out->append(reinterpret_cast<char*>(b), 4);
}

// Makes no bounds check: the caller has to know that four bytes exist at this position.
std::uint32_t GetU32(const std::string& s, std::size_t at) {
    return resserver::GetUInt32(reinterpret_cast<const unsigned char*>(s.data() + at));
}

// Reads a protocol string at *at inside [.., end); false when it does not fit.
bool TakeString(const std::string& s, std::size_t* at, std::size_t end, std::string* out) {
    if (*at + 2 > end) {
        return false;
    }
    // Low byte first. The casts to unsigned char keep a byte of 0x80 or more from being
    // sign-extended into the length.
    std::size_t n = static_cast<unsigned char>(s[*at]) | static_cast<unsigned char>(s[*at + 1])
                                                             << 8;
    // The extra 1 is the terminator, which is counted but not compared with zero. "ab" takes 2 + 2
    // + 1 = 5 bytes. *at moves only on success.
    if (*at + 2 + n + 1 > end) {
        return false;
    }
    out->assign(s, *at + 2, n);
    *at += 2 + n + 1;
    return true;
}

// Taken from the steady clock, so a change of the system's date or time cannot stretch or cut a
// deadline.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until the deadline for bytes and receives what has come: the count, 0 when the
// peer closed or the socket failed, -2 when the deadline passed first.
int ReceiveBefore(sock::SocketHandle socket, std::int64_t until, char* buffer, int size) {
    for (;;) {
        std::int64_t left = until - NowMs();
        if (left <= 0) {
            return -2;
        }
        sock::PollEntry e{socket, sock::kPollRead, 0};
        // A poll that ends with nothing, or fails, goes round again. The time left is worked out
        // anew each time, so repeated waits still add up to one deadline.
        if (sock::PollSockets(&e, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        int error = 0;
        int got = sock::RecvSocket(socket, buffer, size, 0, &error);
        // A receive error is folded into 0, like an orderly close, which keeps -2 for the deadline
        // alone. WaitClosed depends on that difference.
        return got > 0 ? got : 0;
    }
}

}  // namespace

std::string EncodeString(const std::string& text) {
    std::string out;
    // The length field has 16 bits, and the same n sets both the prefix and the number of bytes
    // appended, so the two agree. "abc" becomes 03 00, the three letters and a zero byte.
    std::size_t n = text.size() & 0xFFFF;
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.append(text, 0, n);
    out.push_back('\0');
    return out;
}

std::string EncodeFrame(std::uint8_t command, const std::string& fields) {
    std::string out;
    PutU32(&out, resserver::kFrameMagic);
    // The length counts the command byte and the fields but not the 8 bytes of magic and length
    // before them: 5 bytes of fields give a length of 6 and a frame of 14 bytes.
    PutU32(&out, static_cast<std::uint32_t>(fields.size() + 1));
    out.push_back(static_cast<char>(command));
    out += fields;
    return out;
}

std::string EncodeSetAddresses(const std::string& directory, const std::string& base) {
    return EncodeFrame(resserver::kCommandSetAddresses,
                       EncodeString(directory) + EncodeString(base));
}

std::string EncodeFileRequest(std::uint32_t tag1, std::uint32_t tag2, std::uint32_t tag3,
                              const std::string& name, const std::string& path) {
    std::string fields;
    PutU32(&fields, tag1);
    PutU32(&fields, tag2);
    PutU32(&fields, tag3);
    fields += EncodeString(name);
    fields += EncodeString(path);
    return EncodeFrame(resserver::kCommandFile, fields);
}

// Each turn of the loop handles one frame. A frame that is incomplete returns false and is tried
// again from its header after the next Feed; one with another command is stepped over; a malformed
// one sets broken_, after which no further answer is given.
bool CAnswerParser::Next(FileAnswer* answer) {
    for (;;) {
        std::size_t left = buffer_.size() - offset_;
        if (broken_ || left < 8) {
            return false;
        }
        if (GetU32(buffer_, offset_) != resserver::kFrameMagic) {
            broken_ = true;
            return false;
        }
        std::uint32_t length = GetU32(buffer_, offset_ + 4);
        // Widened before the addition: with a 64-bit size_t, a length near the 32-bit maximum
        // cannot wrap round to a small sum and pass as complete.
        if (left < 8 + std::size_t{length}) {
            return false;
        }
        std::size_t at = offset_ + 8;
        std::size_t end = at + length;
        // The frame counts as consumed before its fields are read, so the skip below continues at
        // the next frame. at and end still mark this one.
        offset_ = end;
        if (length == 0 || static_cast<unsigned char>(buffer_[at]) != resserver::kCommandFile) {
            continue;  // not an answer: skip it
        }
        ++at;
        FileAnswer a;
        if (at + 12 > end) {
            broken_ = true;
            return false;
        }
        for (int i = 0; i < 3; ++i, at += 4) {
            a.tags[i] = GetU32(buffer_, at);
        }
        // After the name come 5 bytes, the failure flag and a 4-byte length, which must fit in the
        // frame too.
        if (!TakeString(buffer_, &at, end, &a.name) || at + 5 > end) {
            broken_ = true;
            return false;
        }
        a.failed = buffer_[at] != 0;
        a.length = GetU32(buffer_, at + 1);
        at += 5;
        if (!a.failed) {
            // The file's length comes from inside the frame, so it is checked against the frame's
            // end before any copy.
            if (at + a.length > end) {
                broken_ = true;
                return false;
            }
            if (keepData_) {
                a.data.assign(buffer_, at, a.length);
            }
        } else if (!TakeString(buffer_, &at, end, &a.url)) {
            broken_ = true;
            return false;
        }
        // Erasing moves the unread tail to the front, so it waits until over 1 MiB is used up and
        // that is more than half the buffer. With 2 MiB used of 3 MiB, 1 MiB is moved to release
        // 2. The bytes moved are thus fewer than the bytes dropped.
        if (offset_ > (1u << 20) && offset_ * 2 > buffer_.size()) {
            buffer_.erase(0, offset_);
            offset_ = 0;
        }
        *answer = std::move(a);
        return true;
    }
}

bool CGameClient::Connect(int port) {
    // Drops the buffers and kept answers of an earlier connection, so they cannot mix with the new
    // stream. nextTag_ is not reset, and tags go on rising across connections.
    Close();
    sock::SocketHandle s;
    if (sock::CreateStreamSocket(&s) != 0) {
        return false;
    }
    sock::SocketAddress remote{0, static_cast<std::uint16_t>(port)};
    sock::ResolveHostIPv4("127.0.0.1", &remote.address);
    if (sock::ConnectSocket(s, remote) != 0) {
        sock::CloseSocketHandle(s);
        return false;
    }
    // Small requests leave at once instead of waiting to be joined with later data.
    sock::SetSocketNoDelay(s);
    socket_ = s;
    return true;
}

void CGameClient::Close() {
    sock::CloseSocketHandle(socket_);
    socket_ = sock::kInvalidSocket;
    parser_ = CAnswerParser();
    kept_.clear();
    pending_.clear();
}

bool CGameClient::SendRaw(const std::string& bytes) {
    std::size_t sent = 0;
    // One send may take only part of the bytes, so the rest is offered again. After a failure some
    // of them may already have gone out.
    while (sent < bytes.size()) {
        int error = 0;
        int n = sock::SendSocket(socket_, bytes.data() + sent,
                                 static_cast<int>(bytes.size() - sent), 0, &error);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One deadline covers the whole read. A receive may bring more than n bytes, and the surplus stays
// in pending_ for the next ReadExactly or Pump. On a time-out the bytes gathered so far stay there
// as well.
bool CGameClient::ReadExactly(std::string* out, std::size_t n, int timeoutMs) {
    std::int64_t until = NowMs() + timeoutMs;
    while (pending_.size() < n) {
        char buffer[65536];
        int got = ReceiveBefore(socket_, until, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
    out->assign(pending_, 0, n);
    pending_.erase(0, n);
    return true;
}

bool CGameClient::WaitClosed(int timeoutMs) {
    std::int64_t until = NowMs() + timeoutMs;
    for (;;) {
        char buffer[4096];
        int got = ReceiveBefore(socket_, until, buffer, sizeof buffer);
        if (got <= 0) {
            return got == 0;
        }
    }
}

bool CGameClient::RequestPolicy(std::string* answer, int timeoutMs) {
    std::string request = "<policy-file-request/>";
    // The zero byte is part of the request and is sent with it: 22 characters and the terminator
    // make 23 bytes.
    request.push_back('\0');
    return SendRaw(request) && ReadExactly(answer, resserver::kPolicyAnswerSize, timeoutMs);
}

bool CGameClient::Open(int timeoutMs) {
    std::string greeting;
    // Both constants are taken as exactly four bytes, whatever those bytes are.
    return SendRaw(std::string(resserver::kClientTag, 4)) && ReadExactly(&greeting, 4, timeoutMs) &&
           greeting == std::string(resserver::kGreeting, 4);
}

bool CGameClient::SetAddresses(const std::string& directory, const std::string& base) {
    return SendRaw(EncodeSetAddresses(directory, base));
}

bool CGameClient::RequestFile(std::uint32_t tag1, std::uint32_t tag2, std::uint32_t tag3,
                              const std::string& name, const std::string& path) {
    return SendRaw(EncodeFileRequest(tag1, tag2, tag3, name, path));
}

bool CGameClient::Pump(int timeoutMs) {
    // Bytes left over from the greeting's read are older than anything still in the socket, so
    // they go to the parser first and without a wait.
    if (!pending_.empty()) {
        parser_.Feed(pending_.data(), pending_.size());
        pending_.clear();
        return true;
    }
    sock::PollEntry e{socket_, sock::kPollRead, 0};
    if (sock::PollSockets(&e, 1, timeoutMs) <= 0) {
        return false;
    }
    char buffer[65536];
    int error = 0;
    int got = sock::RecvSocket(socket_, buffer, sizeof buffer, 0, &error);
    if (got <= 0) {
        return false;
    }
    parser_.Feed(buffer, static_cast<std::size_t>(got));
    return true;
}

bool CGameClient::ReadAnswer(FileAnswer* answer, int timeoutMs) {
    // Answers set aside by Fetch arrived earlier, so they come out first, even when the connection
    // has since closed.
    if (!kept_.empty()) {
        *answer = std::move(kept_.front());
        kept_.pop_front();
        return true;
    }
    std::int64_t until = NowMs() + timeoutMs;
    // The parser is asked before the socket, since one Pump can bring several answers. An answer
    // already complete in the parser is therefore returned even with a time-out of 0.
    while (!parser_.Next(answer)) {
        std::int64_t left = until - NowMs();
        if (parser_.Broken() || left <= 0 || !Pump(static_cast<int>(left))) {
            return false;
        }
    }
    return true;
}

bool CGameClient::Fetch(const std::string& path, FileAnswer* answer, int timeoutMs) {
    std::uint32_t tag = nextTag_++;
    std::string name = "f" + std::to_string(tag);
    // The second tag is derived from the first, so tag 1 is sent with 0x5A5A5A5B and the name
    // "f1". The answer must bring back all three; the third tag, 7, is not compared.
    if (!RequestFile(tag, tag ^ 0x5A5A5A5A, 7, name, path)) {
        return false;
    }
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->tags[0] == tag && it->name == name) {
            *answer = std::move(*it);
            kept_.erase(it);
            return true;
        }
    }
    std::int64_t until = NowMs() + timeoutMs;
    for (;;) {
        FileAnswer a;
        std::int64_t left = until - NowMs();
        while (!parser_.Next(&a)) {
            left = until - NowMs();
            if (parser_.Broken() || left <= 0 || !Pump(static_cast<int>(left))) {
                return false;
            }
        }
        if (a.tags[0] == tag && a.tags[1] == (tag ^ 0x5A5A5A5A) && a.name == name) {
            *answer = std::move(a);
            return true;
        }
        // Kept in order of arrival. The late answer to a Fetch that timed out also ends up here
        // and is handed out by a later ReadAnswer.
        kept_.push_back(std::move(a));
    }
}

}  // namespace gameclient
