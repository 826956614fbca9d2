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
#include "resserver/cache_path.h"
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

// Runs work steps by hand (no work thread) until done() holds or 30 seconds pass.
template <class Done>
void StepUntil(resserver::CSessionServer& server, Done done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) {
        server.Run();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::atomic<std::uint64_t> g_now{1000};
std::uint64_t FakeNow() {
    return g_now.load();
}

// A server driven step by step by the test (no work thread), with a fetcher the test
// finishes by hand and the fake clock.
class SteppedServer {
public:
    SteppedServer() {
        g_now = 1000;
        server.SetFetcher(&fetcher);
        server.SetClock(&FakeNow);
        server.SetHost("127.0.0.1");
        server.SetPort(0);
        std::u16string dir = resserver_test::Wide(temp.path());
        dir.push_back(resserver::kPathSeparator);
        server.SetLocalDirectory(dir.c_str());
        opened = server.Open();
    }
    ~SteppedServer() { server.Stop(); }

    // Connects c, sends the client tag and reads the greeting; the connection's object.
    resserver::CSessionClient* Verified(gameclient::CGameClient& c) {
        int before = server.ClientCount();
        if (!c.Connect(server.LocalAddress().port)) {
            return nullptr;
        }
        StepUntil(server, [&] { return server.ClientCount() > before; });
        if (server.ClientCount() <= before) {
            return nullptr;
        }
        // The newest connection is the last of the list.
        auto* client = static_cast<resserver::CSessionClient*>(server.ClientAt(before));
        std::string greeting;
        if (!c.SendRaw(std::string(resserver::kClientTag, 4))) {
            return nullptr;
        }
        StepUntil(server, [&] { return client->IsVerified() && client->UnsentBytes() == 0; });
        return c.ReadExactly(&greeting, 4, 3000) ? client : nullptr;
    }

    // Closes c and steps until its connection is among the kept ones.
    bool CloseAndKeep(gameclient::CGameClient& c) {
        int kept = server.KeptCount();
        c.Close();
        StepUntil(server, [&] { return server.KeptCount() > kept; });
        return server.KeptCount() > kept;
    }

    testsupport::TempDir temp;
    resserver_test::ManualFetcher fetcher;
    resserver::CSessionServer server;
    bool opened = false;
};

TEST(SessionServer, DisconnectedConnectionIsDeletedAtTheFirstStepAfterFiveMinutes) {
    SteppedServer s;
    ASSERT_TRUE(s.opened);
    gameclient::CGameClient c;
    resserver::CSessionClient* client = s.Verified(c);
    ASSERT_NE(nullptr, client);
    ASSERT_TRUE(s.CloseAndKeep(c));
    EXPECT_EQ(g_now.load(), client->DisconnectTime());
    EXPECT_EQ(0, s.server.ClientCount());
    g_now += resserver::CSessionServer::kKeepDisconnected - 1;
    s.server.Run();
    EXPECT_EQ(1, s.server.KeptCount());
    g_now += 1;
    s.server.Run();
    EXPECT_EQ(0, s.server.KeptCount());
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

TEST(SessionServer, ClosedConnectionReleasesItsBuffersPacketPoolAndUnsentAnswers) {
    SteppedServer s;
    ASSERT_TRUE(s.opened);
    gameclient::CGameClient c;
    resserver::CSessionClient* client = s.Verified(c);
    ASSERT_NE(nullptr, client);
    ASSERT_TRUE(c.RequestFile(1, 2, 3, "big", "big.dat"));
    StepUntil(s.server, [&] { return s.fetcher.Orders().size() == 1; });
    ASSERT_EQ(1u, s.fetcher.Orders().size());
    // Far more than the socket buffers take: most of the answer stays queued.
    s.fetcher.Finish(0, true, std::string(4 * 1024 * 1024, 'b'));
    StepUntil(s.server, [&] { return client->UnsentBytes() > 0; });
    ASSERT_GT(client->UnsentBytes(), 0);
    ASSERT_GT(client->AllocatedCount(), 0);
    ASSERT_GT(client->ProcessingBuffer().capacity + client->ReceiveBuffer().capacity, 0);

    ASSERT_TRUE(s.CloseAndKeep(c));
    EXPECT_EQ(0, s.server.ClientCount());
    ASSERT_EQ(client, s.server.KeptAt(0));
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(nullptr, client->ReceiveBuffer().data);
    EXPECT_EQ(0, client->ReceiveBuffer().capacity);
    EXPECT_EQ(nullptr, client->ProcessingBuffer().data);
    EXPECT_EQ(0, client->ProcessingBuffer().capacity);
    EXPECT_EQ(0, client->UnsentBytes());
    EXPECT_EQ(0, client->AllocatedCount());
    EXPECT_EQ(0, client->FreeCount());
    EXPECT_TRUE(client->LocalDirectory().empty());
    EXPECT_TRUE(client->ResourceBase().empty());
}

TEST(SessionServer, KeptConnectionsAreBoundedAndTheOldestDisconnectedGoFirst) {
    SteppedServer s;
    ASSERT_TRUE(s.opened);
    s.server.SetMaxKeptConnections(3);
    gameclient::CGameClient c[5];
    int ids[5];
    for (int i = 0; i < 5; ++i) {
        resserver::CSessionClient* client = s.Verified(c[i]);
        ASSERT_NE(nullptr, client) << i;
        ids[i] = client->Id();
    }
    // They leave in another order than they came.
    const int leaving[5] = {2, 0, 4, 1, 3};
    for (int k = 0; k < 5; ++k) {
        g_now += 10;
        c[leaving[k]].Close();
        int id = ids[leaving[k]];
        StepUntil(s.server, [&] {
            int n = s.server.KeptCount();
            return n > 0 && s.server.KeptAt(n - 1)->Id() == id;
        });
        EXPECT_EQ(k < 3 ? k + 1 : 3, s.server.KeptCount()) << k;
    }
    ASSERT_EQ(3, s.server.KeptCount());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ids[leaving[i + 2]], s.server.KeptAt(i)->Id()) << i;
    }
}

TEST(SessionServer, LateFetchResultForADeletedConnectionIsDropped) {
    resserver_test::LogRecorder log;
    SteppedServer s;
    ASSERT_TRUE(s.opened);
    s.server.SetMaxKeptConnections(1);
    gameclient::CGameClient leaver, pusher, stayer;
    ASSERT_NE(nullptr, s.Verified(leaver));
    ASSERT_NE(nullptr, s.Verified(pusher));
    ASSERT_NE(nullptr, s.Verified(stayer));
    ASSERT_TRUE(leaver.RequestFile(1, 1, 1, "late", "late.dat"));
    StepUntil(s.server, [&] { return s.fetcher.Orders().size() == 1; });
    ASSERT_EQ(1u, s.fetcher.Orders().size());
    ASSERT_TRUE(s.CloseAndKeep(leaver));
    int leaverId = s.server.KeptAt(0)->Id();
    g_now += 10;
    pusher.Close();
    // The later one pushes the leaver out of the kept list: it is deleted.
    StepUntil(s.server, [&] { return s.server.KeptAt(0)->Id() != leaverId; });
    ASSERT_EQ(1, s.server.KeptCount());
    ASSERT_NE(leaverId, s.server.KeptAt(0)->Id());

    s.fetcher.Finish(0, true, "late bytes");
    StepUntil(s.server, [&] { return s.server.PendingFetches() == 0; });
    EXPECT_EQ(0, s.server.PendingFetches());
    EXPECT_FALSE(log.Contains("get file from remote"));
    // The server carries on for the connection that stayed.
    ASSERT_TRUE(stayer.RequestFile(2, 2, 2, "next", "next.dat"));
    StepUntil(s.server, [&] { return s.fetcher.Orders().size() == 2; });
    s.fetcher.Finish(1, true, "next bytes");
    gameclient::FileAnswer a;
    StepUntil(s.server, [&] { return stayer.ReadAnswer(&a, 1); });
    EXPECT_EQ("next", a.name);
    EXPECT_EQ("next bytes", a.data);
}

}  // namespace
