// One connection's work steps: peer close, ordered sending of large packets, and the
// one-step delay between receiving and parsing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "qxlib/inet/tests/socket_test_pair.h"
#include "qxlib/inet/work_socket.h"

namespace {

namespace sock = qxlib::inet::socket;

class RecordingSocket : public sock::CCustomWorkSocket {
public:
    void OnDisconnect() override { ++disconnects; }
    void ProcessData(sock::RecvBuffer& buffer) override {
        parsed.append(buffer.cursor, static_cast<size_t>(buffer.Unconsumed()));
        buffer.cursor += buffer.Unconsumed();
        CompactBuffers();
    }
    int disconnects = 0;
    std::string parsed;
};

TEST(WorkSocket, PeerCloseReturnsZeroOnceAndDisconnectsOnce) {
    inet_test::SocketPair pair;
    RecordingSocket s;
    s.Attach(pair.accepted);
    ASSERT_EQ(0, s.SetBlocking(false));
    sock::CloseSocketHandle(pair.peer);
    pair.peer = sock::kInvalidSocket;
    char buf[16];
    int rc = sock::kSocketWouldBlock;
    for (int i = 0; i < 300 && rc == sock::kSocketWouldBlock; ++i) {
        rc = s.Recv(buf, sizeof buf, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(0, rc);
    EXPECT_FALSE(s.IsConnected());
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
    for (int i = 0; i < 300 && !s.ReceivedInLastStep(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s.Run();
    }
    ASSERT_TRUE(s.ReceivedInLastStep());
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
        big[i] = static_cast<char>(i * 7);
    }
    sock::CDataPacket* p = s.NewPacket();
    p->WriteBytes(big.data(), static_cast<int>(big.size()));
    s.PostPacket(p);
    sock::CDataPacket* q = s.NewPacket();
    q->WriteBytes("tail", 4);
    s.PostPacket(q);

    std::string got;
    int steps = 0;
    while (got.size() < big.size() + 4 && steps < 100000) {
        s.Run();
        ++steps;
        char buf[65536];
        int error = 0;
        sock::PollEntry e{pair.peer, sock::kPollRead, 0};
        if (sock::PollSockets(&e, 1, 1) > 0) {
            int n = sock::RecvSocket(pair.peer, buf, sizeof buf, 0, &error);
            ASSERT_GT(n, 0);
            got.append(buf, static_cast<size_t>(n));
        }
    }
    EXPECT_GT(steps, 1);
    EXPECT_EQ(big + "tail", got);
    EXPECT_EQ(0, s.UnsentBytes());
}

}  // namespace
