// The listening server: Open and Stop in every state, and connections that arrive
// before the work thread starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "qxlib/inet/server_socket.h"
#include "qxlib/inet/tests/socket_test_pair.h"

namespace {

namespace sock = qxlib::inet::socket;

// Sends back what it receives; a packet posted in ProcessData can leave in the same step, because
// Run sends after parsing.
class EchoClient : public sock::CCustomServerClientSocket {
public:
    EchoClient(sock::SocketHandle s, const sock::SocketAddress* peer) { InitAccepted(s, peer); }
    void ProcessData(sock::RecvBuffer& buffer) override {
        if (buffer.Unconsumed() > 0) {
            sock::CDataPacket* p = NewPacket();
            p->WriteBytes(buffer.cursor, buffer.Unconsumed());
            PostPacket(p);
            buffer.cursor += buffer.Unconsumed();
        }
        // Needed even when nothing was unread: an empty processing buffer is swapped here for the
        // one that just received, and without that the new bytes would never reach ProcessData.
        CompactBuffers();
    }
};

class EchoServer : public sock::CCustomServerSocket {
public:
    // Stops the threads while CreateClient and created still exist; left to the base destructor,
    // the accept thread could still call into a part that is already destroyed. It also covers a
    // test that leaves early on a failed ASSERT.
    ~EchoServer() override { Stop(); }
    sock::CCustomServerClientSocket* CreateClient(sock::SocketHandle s,
                                                  const sock::SocketAddress* peer) override {
        ++created;
        return new EchoClient(s, peer);
    }
    std::atomic<int> created{0};
};

sock::SocketHandle ConnectTo(int port) {
    sock::SocketHandle h;
    sock::CreateStreamSocket(&h);
    sock::SocketAddress a{0, static_cast<std::uint16_t>(port)};
    sock::ResolveHostIPv4("127.0.0.1", &a.address);
    sock::ConnectSocket(h, a);
    return h;
}

#ifndef _WIN32
// A launcher started again right after one that closed its connections itself gets the
// same port: the old connections' TIME_WAIT must not hold it (the player page's origin,
// and with it the web route's saves, is the port). Linux still refuses a second listener.
TEST(SocketSystem, APortLeftInTimeWaitIsBoundAgainButNeverShared) {
    sock::SocketHandle listener = sock::kInvalidSocket;
    ASSERT_EQ(sock::CreateStreamSocket(&listener), 0);
    // Port 0 lets the system choose a free port. LocalSocketAddress then writes the chosen one
    // into local, and both later binds reuse it.
    sock::SocketAddress local{0, 0};
    ASSERT_EQ(sock::ResolveHostIPv4("127.0.0.1", &local.address), 0);
    ASSERT_EQ(sock::BindSocket(listener, local), 0);
    ASSERT_EQ(sock::ListenSocket(listener, 4), 0);
    ASSERT_EQ(sock::LocalSocketAddress(listener, &local), 0);
    sock::SocketHandle client = ConnectTo(local.port);
    sock::SocketHandle accepted = sock::kInvalidSocket;
    sock::SocketAddress peer;
    ASSERT_EQ(sock::AcceptWithTimeout(listener, 10000, &accepted, &peer), 0);
    // The server's side closes first, so its side of the connection keeps the port.
    sock::CloseSocketHandle(accepted);
    sock::CloseSocketHandle(client);
    sock::CloseSocketHandle(listener);

    sock::SocketHandle again = sock::kInvalidSocket;
    ASSERT_EQ(sock::CreateStreamSocket(&again), 0);
    EXPECT_EQ(sock::BindSocket(again, local), 0);
    // Has to come before the second bind: with address reuse, Linux lets two sockets bind the same
    // port as long as neither listens.
    ASSERT_EQ(sock::ListenSocket(again, 4), 0);
    sock::SocketHandle second = sock::kInvalidSocket;
    ASSERT_EQ(sock::CreateStreamSocket(&second), 0);
    EXPECT_NE(sock::BindSocket(second, local), 0) << "two listeners on one port";
    sock::CloseSocketHandle(second);
    sock::CloseSocketHandle(again);
}
#endif

TEST(ServerSocket, OpenTwiceAndStopTwiceAreHarmless) {
    inet_test::SocketPair warmup;  // starts Windows Sockets
    EchoServer server;
    server.SetHost("127.0.0.1");
    server.SetPort(0);
    ASSERT_TRUE(server.Open());
    sock::SocketHandle listening = server.Handle();
    // With port 0 a real second open would make a new listener, so the unchanged handle is the
    // sign that Open kept the first.
    EXPECT_TRUE(server.Open());
    EXPECT_EQ(listening, server.Handle());
    ASSERT_TRUE(server.StartWorkThread());
    server.Stop();
    EXPECT_FALSE(server.HasAcceptThread());
    EXPECT_FALSE(server.HasWorkThread());
    auto t0 = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
}

TEST(ServerSocket, ConnectionAcceptedBeforeTheWorkThreadIsServedWhenItStarts) {
    inet_test::SocketPair warmup;
    EchoServer server;
    server.SetHost("127.0.0.1");
    server.SetPort(0);
    ASSERT_TRUE(server.Open());
    sock::SocketHandle c = ConnectTo(server.LocalAddress().port);
    int error = 0;
    ASSERT_EQ(4, sock::SendSocket(c, "ping", 4, 0, &error));
    for (int i = 0; i < 300 && server.created.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(1, server.created.load());
    sock::PollEntry e{c, sock::kPollRead, 0};
    EXPECT_EQ(0, sock::PollSockets(&e, 1, 100));  // nobody serves it yet
    ASSERT_TRUE(server.StartWorkThread());
    ASSERT_EQ(1, sock::PollSockets(&e, 1, 3000));
    char buf[8];
    EXPECT_EQ(4, sock::RecvSocket(c, buf, sizeof buf, 0, &error));
    EXPECT_EQ(std::string("ping"), std::string(buf, 4));
    sock::CloseSocketHandle(c);
    server.Stop();
}

// The clock hook is a plain function pointer and can carry no state, so the fake time lives in a
// global that the test moves by hand.
std::uint64_t g_idleNow = 0;
std::uint64_t IdleNow() {
    return g_idleNow;
}

class IdleCounter : public EchoClient {
public:
    // The base gets an invalid handle first because its constructor already calls InitAccepted;
    // the real handle follows only once the fake clock is set, so activity is timed with it.
    // Non-blocking mode is needed because ReceiveAll reads until Recv has nothing more, which
    // would hang Run on a blocking handle.
    IdleCounter(sock::SocketHandle s, Clock clock) : EchoClient(sock::kInvalidSocket, nullptr) {
        SetClock(clock);
        InitAccepted(s, nullptr);
        SetBlocking(false);
    }
    void OnIdleTimeout() override { ++idle; }
    int idle = 0;
};

TEST(ServerClientSocket, IdleTimeoutIsRaisedOncePerStepFromThirtySecondsOfQuiet) {
    inet_test::SocketPair pair;
    g_idleNow = 1000000;
    IdleCounter c(pair.accepted, &IdleNow);
    // Quiet time at each step: 0, 29999, 30000, 30000 and 35000 ms. The fourth step moves no time
    // and still counts one more, so the timeout is raised at each Run past the limit, not once per
    // quiet period.
    struct Step {
        std::uint64_t advance;
        int idleAfter;
    } steps[] = {{0, 0}, {29999, 0}, {1, 1}, {0, 2}, {5000, 3}};
    for (const Step& s : steps) {
        g_idleNow += s.advance;
        c.Run();
        EXPECT_EQ(s.idleAfter, c.idle) << g_idleNow;
    }
    // Bytes from the peer (and the echo sent back) are activity: the quiet starts again.
    int error = 0;
    ASSERT_EQ(1, sock::SendSocket(pair.peer, "x", 1, 0, &error));
    sock::PollEntry e{pair.peer, sock::kPollRead, 0};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sock::PollSockets(&e, 1, 1) == 0 && std::chrono::steady_clock::now() < until) {
        c.Run();
    }
    char echo;
    ASSERT_EQ(1, sock::RecvSocket(pair.peer, &echo, 1, 0, &error));
    ASSERT_EQ(g_idleNow, c.LastActivity());
    // Taken here rather than assumed to be 3: a Run in the loop above may have come before the
    // byte arrived and raised the timeout again.
    int before = c.idle;
    g_idleNow += 29999;
    c.Run();
    EXPECT_EQ(before, c.idle);
    g_idleNow += 1;
    c.Run();
    EXPECT_EQ(before + 1, c.idle);
}

}  // namespace
