// One connection's work steps: peer close, ordered sending of large packets, and the
// one-step delay between receiving and parsing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "qxlib/inet/file_range.h"
#include "qxlib/inet/tests/socket_test_pair.h"
#include "qxlib/inet/work_socket.h"
#include "tests/support/temp_dir.h"

namespace {

namespace sock = qxlib::inet::socket;

class RecordingSocket : public sock::CCustomWorkSocket {
public:
    void OnDisconnect() override { ++disconnects; }
    // Takes all unread bytes at once, then lets CompactBuffers swap in the buffer filled in this
    // step, so the next Run parses it.
    void ProcessData(sock::RecvBuffer& buffer) override {
        parsed.append(buffer.cursor, static_cast<size_t>(buffer.Unconsumed()));
        buffer.cursor += buffer.Unconsumed();
        CompactBuffers();
    }
    int disconnects = 0;
    std::string parsed;
};

// Runs steps and reads what the peer gets until it has want bytes (or 30 s pass).
std::string DrainTo(RecordingSocket& s, sock::SocketHandle peer, size_t want) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // One thread plays both sides: Run sends as much as the socket takes, and the read below makes
    // room for more. The 1 ms poll keeps Run going even when the peer has nothing to read.
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        s.Run();
        char buf[65536];
        int error = 0;
        sock::PollEntry e{peer, sock::kPollRead, 0};
        if (sock::PollSockets(&e, 1, 1) > 0) {
            int n = sock::RecvSocket(peer, buf, sizeof buf, 0, &error);
            if (n <= 0) {
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
    }
    return got;
}

TEST(WorkSocket, PeerCloseReturnsZeroOnceAndDisconnectsOnce) {
    inet_test::SocketPair pair;
    RecordingSocket s;
    s.Attach(pair.accepted);
    ASSERT_EQ(0, s.SetBlocking(false));
    sock::CloseSocketHandle(pair.peer);
    // Without this the pair's destructor would close the same handle value again, which by then
    // may belong to another socket.
    pair.peer = sock::kInvalidSocket;
    char buf[16];
    int rc = sock::kSocketWouldBlock;
    for (int i = 0; i < 300 && rc == sock::kSocketWouldBlock; ++i) {
        rc = s.Recv(buf, sizeof buf, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(0, rc);
    EXPECT_FALSE(s.IsConnected());
    // No Run has happened so far, so Recv itself has to close the connection and notify.
    EXPECT_EQ(1, s.disconnects);
    s.Run();  // a closed socket does nothing more
    EXPECT_EQ(1, s.disconnects);
}

TEST(WorkSocket, ReceivedBytesReachProcessDataAtTheNextStep) {
    inet_test::SocketPair pair;
    RecordingSocket s;
    s.Attach(pair.accepted);
    s.SetBlocking(false);
    int error = 0;
    ASSERT_EQ(5, sock::SendSocket(pair.peer, "hello", 5, 0, &error));
    // Has to stop right at the step that received: one more Run would clear the flag and parse the
    // bytes.
    for (int i = 0; i < 300 && !s.ReceivedInLastStep(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s.Run();
    }
    ASSERT_TRUE(s.ReceivedInLastStep());
    // That step wrote hello into the receive buffer while ProcessData still saw the other, empty
    // one; CompactBuffers then swapped them, and the next Run delivers the five bytes.
    EXPECT_EQ("", s.parsed);
    s.Run();
    EXPECT_EQ("hello", s.parsed);
}

TEST(WorkSocket, PacketLargerThanTheSendBufferLeavesOverSeveralStepsInOrder) {
    inet_test::SocketPair pair;
    RecordingSocket s;
    s.Attach(pair.accepted);
    s.SetBlocking(false);
    s.SetSendBufferSize(8192);
    std::string big(2 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        // The cast keeps the low 8 bits, so index 37 gives 259 - 256 = 3. As 7 is odd, the values
        // repeat only every 256 bytes, and a shift by less than that shows up.
        big[i] = static_cast<char>(i * 7);
    }
    sock::CDataPacket* p = s.NewPacket();
    p->WriteBytes(big.data(), static_cast<int>(big.size()));
    s.PostPacket(p);
    // Queued before any step has run, so the tail may leave only after all 2 MiB of the first
    // packet.
    sock::CDataPacket* q = s.NewPacket();
    q->WriteBytes("tail", 4);
    s.PostPacket(q);

    EXPECT_EQ(big + "tail", DrainTo(s, pair.peer, big.size() + 4));
    EXPECT_EQ(0, s.UnsentBytes());
}

TEST(WorkSocket, FileRangeLeavesAfterItsPacketAndBeforeTheNextOne) {
    inet_test::SocketPair pair;
    RecordingSocket s;
    s.Attach(pair.accepted);
    s.SetBlocking(false);
    s.SetSendBufferSize(8192);
    std::string content(700 * 1024, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        // Byte 0 is 5 and byte 100 is 1305 mod 256 = 25, so a range that wrongly started at 0
        // would show in its first byte.
        content[i] = static_cast<char>(i * 13 + 5);
    }
    // A folder of this test's own: the native and sanitizer runs go side by side.
    testsupport::TempDir temp;
    std::filesystem::path path = std::filesystem::u8path(temp / "file-range.bin");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary) << content;
    auto file = std::make_unique<qxlib::stream::CFileStream>(path.u16string().c_str(),
                                                             qxlib::stream::kModeRead);
    ASSERT_TRUE(file->IsValid());
    // The range skips the first 100 bytes of the file.
    std::unique_ptr<sock::CFileRange> range =
        sock::CFileRange::Open(file, 100, static_cast<std::int64_t>(content.size() - 100));
#if defined(_WIN32)
    EXPECT_EQ(nullptr, range);  // Windows copies the bytes instead; the file stays here
    EXPECT_NE(nullptr, file);
    // Closed first because Windows normally refuses to remove an open file.
    file.reset();
    std::error_code removed;
    std::filesystem::remove(path, removed);
    GTEST_SKIP() << "no file ranges on Windows";
#endif
    ASSERT_NE(nullptr, range);
    EXPECT_EQ(nullptr, file);  // taken over
    sock::CDataPacket* p = s.NewPacket();
    p->WriteBytes("head", 4);
    p->AttachFile(std::move(range));
    s.PostPacket(p);
    sock::CDataPacket* q = s.NewPacket();
    q->WriteBytes("next", 4);
    s.PostPacket(q);
    // File bytes count as unsent too: 4 + 716700 + 4 = 716708, with no step run yet.
    EXPECT_EQ(static_cast<std::int64_t>(4 + content.size() - 100 + 4), s.UnsentBytes());

    std::string expected = "head" + content.substr(100) + "next";
    EXPECT_EQ(expected, DrainTo(s, pair.peer, expected.size()));
    EXPECT_EQ(0, s.UnsentBytes());

    // A peer that leaves while a range is on its way closes the connection, and no
    // signal of the system ends the process.
    file = std::make_unique<qxlib::stream::CFileStream>(path.u16string().c_str(),
                                                        qxlib::stream::kModeRead);
    p = s.NewPacket();
    p->WriteBytes("again", 5);
    p->AttachFile(sock::CFileRange::Open(file, 0, static_cast<std::int64_t>(content.size())));
    s.PostPacket(p);
    // Stops soon after 1000 bytes: with reads of up to 65536, at most 66535 of the 716805 bytes
    // are taken, so the peer leaves in mid-transfer.
    DrainTo(s, pair.peer, 1000);
    sock::CloseSocketHandle(pair.peer);
    pair.peer = sock::kInvalidSocket;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (s.IsConnected() && std::chrono::steady_clock::now() < until) {
        s.Run();
    }
    EXPECT_FALSE(s.IsConnected());
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace
