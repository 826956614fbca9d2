// The session server and the file service: the port range, a second Start, the
// five-minute keeping of disconnected connections, and the step-by-step delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "qxlib/inet/socket_system.h"
#include "resserver/file_service.h"
#include "resserver/session_client.h"
#include "resserver/session_server.h"
#include "resserver/tests/session_test_support.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/game_client.h"

namespace {

namespace sock = qxlib::inet::socket;

// Listeners that hold count consecutive loopback ports; the first port is returned.
class PortBlock {
public:
    explicit PortBlock(int count) {
        for (int base = 20000; base < 60000 && handles.empty(); base += count + 7) {
            for (int p = base; p < base + count; ++p) {
                sock::SocketHandle h;
                sock::CreateStreamSocket(&h);
                sock::SocketAddress a{0, static_cast<std::uint16_t>(p)};
                sock::ResolveHostIPv4("127.0.0.1", &a.address);
                if (sock::BindSocket(h, a) != 0 || sock::ListenSocket(h, 1) != 0) {
                    sock::CloseSocketHandle(h);
                    Release();
                    break;
                }
                handles.push_back(h);
            }
            if (!handles.empty()) {
                first = base;
            }
        }
    }
    ~PortBlock() { Release(); }
    void Release() {
        for (auto h : handles) {
            sock::CloseSocketHandle(h);
        }
        handles.clear();
    }
    int first = 0;
    std::vector<sock::SocketHandle> handles;
};

TEST(FileService, StartSkipsTakenPortsAndReportsAllTakenAsMinusTwo) {
    resserver_test::LogRecorder log;
    {
        PortBlock one(1);
        ASSERT_NE(0, one.first);
        int port = resserver::CFileService::Instance()->Start(one.first);
        EXPECT_EQ(one.first + 1, port);
        EXPECT_TRUE(log.Contains("bind port " + std::to_string(one.first + 1)));
        // A second Start while it runs binds nothing new and names the bound port.
        EXPECT_EQ(port, resserver::CFileService::Instance()->Start(one.first + 50));
        resserver::Shutdown();
    }
    PortBlock all(200);
    ASSERT_EQ(200u, all.handles.size());
    EXPECT_EQ(-2, resserver::CFileService::Instance()->Start(all.first));
    resserver::Shutdown();
}

TEST(FileService, WriteWholeFileCreatesOrTruncatesAndFailsWithoutAFile) {
    testsupport::TempDir temp;
    std::u16string path = resserver_test::Wide(temp / "whole.txt");
    ASSERT_TRUE(resserver::WriteWholeFile(path.c_str(), "first version", 13));
    ASSERT_TRUE(resserver::WriteWholeFile(path.c_str(), "second", 6));
    EXPECT_EQ("second", testsupport::ReadFile(temp / "whole.txt"));
    std::u16string missingFolder = resserver_test::Wide(temp / "no/such/folder/x.txt");
    EXPECT_FALSE(resserver::WriteWholeFile(missingFolder.c_str(), "x", 1));
}

// Runs work steps by hand (no work thread) until done() holds or about a second passes.
template <class Done>
void StepUntil(resserver::CSessionServer& server, Done done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        server.Run();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::atomic<std::uint64_t> g_now{1000};
std::uint64_t FakeNow() {
    return g_now.load();
}

TEST(SessionServer, DisconnectedConnectionIsDeletedAtTheFirstStepAfterFiveMinutes) {
    resserver_test::ManualFetcher fetcher;
    resserver::CSessionServer server;
    server.SetFetcher(&fetcher);
    server.SetClock(&FakeNow);
    server.SetHost("127.0.0.1");
    server.SetPort(0);
    ASSERT_TRUE(server.Open());
    // No work thread: the test drives the steps itself.
    gameclient::CGameClient c;
    ASSERT_TRUE(c.Connect(server.LocalAddress().port));
    StepUntil(server, [&] { return server.ClientCount() != 0; });
    ASSERT_EQ(1, server.ClientCount());
    c.Close();
    auto* client = static_cast<resserver::CSessionClient*>(server.ClientAt(0));
    StepUntil(server, [&] { return !client->IsConnected(); });
    ASSERT_FALSE(client->IsConnected());
    EXPECT_EQ(g_now.load(), client->DisconnectTime());
    g_now += resserver::CSessionServer::kKeepDisconnected - 1;
    server.Run();
    EXPECT_EQ(1, server.ClientCount());
    g_now += 1;
    server.Run();
    EXPECT_EQ(0, server.ClientCount());
    server.Stop();
}

TEST(SessionServer, BytesAreParsedOneStepAfterTheyArrive) {
    resserver::CSessionServer server;
    server.SetFetcher(nullptr);
    server.SetHost("127.0.0.1");
    server.SetPort(0);
    ASSERT_TRUE(server.Open());
    gameclient::CGameClient c;
    ASSERT_TRUE(c.Connect(server.LocalAddress().port));
    StepUntil(server, [&] { return server.ClientCount() != 0; });
    ASSERT_EQ(1, server.ClientCount());
    auto* client = static_cast<resserver::CSessionClient*>(server.ClientAt(0));
    ASSERT_TRUE(c.SendRaw(std::string(resserver::kClientTag, 4)));
    for (int i = 0; i < 200 && !client->ReceivedInLastStep(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        server.Run();
    }
    ASSERT_TRUE(client->ReceivedInLastStep());
    EXPECT_FALSE(client->IsVerified());  // received, not yet parsed
    server.Run();
    EXPECT_TRUE(client->IsVerified());
    std::string greeting;
    EXPECT_TRUE(c.ReadExactly(&greeting, 4, 2000));
    server.Stop();
}

}  // namespace
