// The session server and the file service: the port range, a second Start, the
// five-minute keeping of disconnected connections, and the step-by-step delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "qxlib/inet/socket_system.h"
#include "qxlib/inet/tests/socket_test_pair.h"
#include "resserver/cache_path.h"
#include "resserver/file_service.h"
#include "resserver/session_client.h"
#include "resserver/session_server.h"
#include "resserver/tests/session_test_support.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/game_client.h"
#include "update/file_replace.h"

using update::ReplacementName;

namespace {

namespace sock = qxlib::inet::socket;

// A listener on a loopback port, or an invalid handle when the port is taken.
sock::SocketHandle Hold(int port) {
    sock::SocketHandle h;
    sock::CreateStreamSocket(&h);
    sock::SocketAddress a{0, static_cast<std::uint16_t>(port)};
    sock::ResolveHostIPv4("127.0.0.1", &a.address);
    if (sock::BindSocket(h, a) != 0 || sock::ListenSocket(h, 1) != 0) {
        sock::CloseSocketHandle(h);
        return sock::kInvalidSocket;
    }
    return h;
}

// Listeners on count consecutive loopback ports. The block starts at a random port below
// the system's range for outgoing connections (32768 and up on Linux), because a busy run
// (the churn soak, browsers) keeps many ports in that range in use and a block of 200
// there rarely stays free; when one of the ports is taken, all are let go and another
// start is drawn.
class PortBlock {
public:
    explicit PortBlock(int count) {
        std::mt19937 draw(std::random_device{}());
        std::uniform_int_distribution<int> start(10000, 32767 - count);
        for (int attempt = 0; attempt < 500 && handles.empty(); ++attempt) {
            int port = start(draw);
            for (int p = port; p < port + count; ++p) {
                sock::SocketHandle h = Hold(p);
                if (h == sock::kInvalidSocket) {
                    Release();
                    break;
                }
                handles.push_back(h);
            }
            if (!handles.empty()) {
                first = port;
            }
        }
    }
    ~PortBlock() { Release(); }
    // Lets the last port go, for a server to bind it at once.
    void ReleaseLast() {
        sock::CloseSocketHandle(handles.back());
        handles.pop_back();
    }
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
        // The first port stays taken; the second is held until the moment before Start.
        PortBlock pair(2);
        ASSERT_EQ(2u, pair.handles.size());
        pair.ReleaseLast();
        int port = resserver::CFileService::Instance()->Start(pair.first);
        EXPECT_EQ(pair.first + 1, port);
        EXPECT_TRUE(log.Contains("bind port " + std::to_string(pair.first + 1)));
        // A second Start while it runs binds nothing new and names the bound port.
        EXPECT_EQ(port, resserver::CFileService::Instance()->Start(pair.first + 50));
        resserver::Shutdown();
    }
    PortBlock all(200);
    ASSERT_EQ(200u, all.handles.size());
    EXPECT_EQ(-2, resserver::CFileService::Instance()->Start(all.first));
    resserver::Shutdown();
}

TEST(FileService, RangeBindsOnlyPortsItCanReport) {
    // From 0: port 0 (any port) is not tried; what is bound is what is reported.
    int port = resserver::CFileService::Instance()->Start(0);
    EXPECT_NE(0, port);
    if (port > 0) {
        EXPECT_EQ(port, resserver::CFileService::Instance()->Server()->LocalAddress().port);
    }
    resserver::Shutdown();
    // Past 65535 the ports would wrap to 0 and up: from 65534 only 65534 and 65535 are
    // tried. These two fixed ports are held here when they can be; another run of this
    // test may hold them instead and let them go at any moment, so then binding one of
    // them is right too. Never may a port below them be bound.
    sock::SocketHandle top[2] = {Hold(65534), Hold(65535)};
    bool heldBoth = top[0] != sock::kInvalidSocket && top[1] != sock::kInvalidSocket;
    port = resserver::CFileService::Instance()->Start(65534);
    if (heldBoth || port == -2) {
        EXPECT_EQ(-2, port);
        EXPECT_TRUE(resserver::CFileService::Instance()->Server()->IsStopped());
    } else {
        EXPECT_TRUE(port == 65534 || port == 65535) << port;
        EXPECT_EQ(port, resserver::CFileService::Instance()->Server()->LocalAddress().port);
    }
    resserver::Shutdown();
    for (sock::SocketHandle h : top) {
        sock::CloseSocketHandle(h);
    }
}

TEST(FileService, WriteWholeFileThatFallsShortLeavesTheOldFile) {
    testsupport::TempDir temp;
    std::u16string path = resserver_test::Wide(temp / "whole.txt");
    ASSERT_TRUE(resserver::WriteWholeFile(path.c_str(), "old and whole", 13));
    std::string big(256 * 1024, 'n');
    {
        testsupport::ScopedFileSizeLimit limit(64 * 1024);
        if (!limit.active()) {
            GTEST_SKIP() << "no way to make a write fall short here";
        }
        EXPECT_FALSE(
            resserver::WriteWholeFile(path.c_str(), big.data(), static_cast<int>(big.size())));
    }
    EXPECT_EQ("old and whole", testsupport::ReadFile(temp / "whole.txt"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(ReplacementName(path.c_str()))));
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
        server.SetResourceBase("http://content.invalid/res/");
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
        return c.ReadExactly(&greeting, 4, resserver_test::kWaitMs) ? client : nullptr;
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

// A fetcher whose next dispatch lasts until the server is being stopped and then longer
// than the two seconds that Stop used to wait.
class SlowDispatchFetcher : public resserver::IResourceFetcher {
public:
    bool Fetch(resserver::CSessionServer*, const resserver::tagFetchOrder&) override {
        return false;
    }
    void DispatchResponses() override {
        if (!armed.exchange(false)) {
            return;
        }
        entered = true;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!server->StopRequested() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        // Still the server's own work: it must exist until this returns.
        seen = server->PendingFetches();
        finished = true;
    }
    resserver::CSessionServer* server = nullptr;
    std::atomic<bool> armed{true};
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<int> seen{-1};
};

TEST(SessionServer, StopJoinsAWorkThreadThatIsInTheMiddleOfADispatch) {
    SlowDispatchFetcher fetcher;
    {
        resserver::CSessionServer server;
        fetcher.server = &server;
        server.SetFetcher(&fetcher);
        server.SetHost("127.0.0.1");
        server.SetPort(0);
        ASSERT_TRUE(server.Open());
        ASSERT_TRUE(server.StartWorkThread());
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fetcher.entered && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(fetcher.entered);
        server.Stop();
        EXPECT_TRUE(fetcher.finished);
        EXPECT_FALSE(server.HasWorkThread());
        EXPECT_FALSE(server.HasAcceptThread());
    }
    EXPECT_EQ(0, fetcher.seen.load());
}

TEST(SessionServer, StopEndsALargeCacheAnswerEarlyAndJoins) {
    testsupport::TempDir temp;
    const std::size_t size = 8 * 1024 * 1024;
    testsupport::WriteFile(temp / "large.bin", std::string(size, 'L'));
    resserver_test::ScopedDictionary dictionary({{"large.bin", static_cast<std::uint32_t>(size)}});
    ASSERT_TRUE(dictionary.loaded);
    resserver::CSessionServer server;
    std::atomic<int> blocks{0};
    std::atomic<bool> sawStop{false};
    // Set before the work thread exists: it reads the probe from then on.
    server.SetCacheReadProbe([&] {
        if (blocks++ > 0) {
            return;
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!server.StopRequested() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sawStop = server.StopRequested();
    });
    server.SetFetcher(nullptr);
    server.SetHost("127.0.0.1");
    server.SetPort(0);
    std::u16string dir = resserver_test::Wide(temp.path());
    dir.push_back(resserver::kPathSeparator);
    server.SetLocalDirectory(dir.c_str());
    ASSERT_TRUE(server.Open());
    ASSERT_TRUE(server.StartWorkThread());
    gameclient::CGameClient c;
    ASSERT_TRUE(c.Connect(server.LocalAddress().port));
    ASSERT_TRUE(c.Open(resserver_test::kWaitMs));
    ASSERT_TRUE(c.RequestFile(1, 1, 1, "large", "large.bin"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (blocks == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(1, blocks.load());
    server.Stop();
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(1, blocks.load());  // no block read after the stop
    EXPECT_FALSE(server.HasWorkThread());
    EXPECT_TRUE(c.WaitClosed(resserver_test::kWaitMs));
}

TEST(SessionServer, CachedFileThatShrinksDuringItsAnswerIsNeverAnsweredWithAWrongLength) {
    // The file shrinks after its size was announced, before its bytes are read. While the
    // answer is built that gives a failed answer; once its bytes leave straight from the
    // file, the connection closes (the announced length can no longer be kept).
    struct Case {
        const char* name;
        std::size_t size;
        std::uintmax_t shrinkTo;
        bool closes;
    } cases[] = {
        {"copied.bin", 20000, 100, false},  // copied into the packet
        {"head.bin", 1 << 20, 100, false},  // its head is short already
        {"sent.bin", 1 << 20, 300, true},   // head whole, the rest from the file
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SteppedServer s;
        ASSERT_TRUE(s.opened);
        testsupport::WriteFile(s.temp / k.name, std::string(k.size, 's'));
        testsupport::WriteFile(s.temp / "zero.bin", "");
        resserver_test::ScopedDictionary dictionary({{k.name, static_cast<std::uint32_t>(k.size)}});
        ASSERT_TRUE(dictionary.loaded);
        bool tried = false, shrank = false;
        s.server.SetCacheReadProbe([&] {
            if (!tried) {
                tried = true;
                std::error_code ec;
                std::filesystem::resize_file(s.temp / k.name, k.shrinkTo, ec);
                shrank = !ec;
            }
        });
        gameclient::CGameClient c;
        ASSERT_NE(nullptr, s.Verified(c));
        ASSERT_TRUE(c.RequestFile(7, 7, 7, "shrink", k.name));
        gameclient::FileAnswer a;
        bool answered = false, closed = false;
        StepUntil(s.server, [&] {
            answered = c.ReadAnswer(&a, 1);
            closed = !answered && s.server.KeptCount() > 0;
            return answered || closed;
        });
#if defined(_WIN32)
        // The answer's own open keeps writers out: the file cannot shrink under it.
        EXPECT_FALSE(shrank);
#else
        EXPECT_TRUE(shrank);
#endif
        if (!shrank) {
            ASSERT_TRUE(answered);
            EXPECT_FALSE(a.failed);
            EXPECT_EQ(k.size, a.data.size());
            continue;
        }
        EXPECT_EQ(k.closes, closed);
        if (!k.closes) {
            ASSERT_TRUE(answered);
            EXPECT_EQ("shrink", a.name);
            EXPECT_TRUE(a.failed);
            EXPECT_EQ(0u, a.length);
            EXPECT_EQ(std::string("http://content.invalid/res/") + k.name, a.url);
            // The connection carries on.
            ASSERT_TRUE(c.RequestFile(8, 8, 8, "zero", "zero.bin"));
            StepUntil(s.server, [&] { return c.ReadAnswer(&a, 1); });
            EXPECT_EQ("zero", a.name);
            EXPECT_FALSE(a.failed);
        }
    }
}

TEST(SessionServer, CachedFileOverTheCapIsAnsweredFailed) {
    SteppedServer s;
    ASSERT_TRUE(s.opened);
    struct Case {
        const char* name;
        std::int64_t size;
        bool failed;
    } cases[] = {{"over.bin", resserver::CSessionClient::kMaxAnswerBytes + 1, true},
                 {"small.bin", 1000, false}};
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    for (const Case& k : cases) {
        // Sparse where the file system allows: the size is what counts.
        { std::ofstream created(s.temp / k.name, std::ios::binary); }
        std::filesystem::resize_file(s.temp / k.name, static_cast<std::uintmax_t>(k.size));
        entries.push_back({k.name, static_cast<std::uint32_t>(k.size)});
    }
    resserver_test::ScopedDictionary dictionary(entries);
    ASSERT_TRUE(dictionary.loaded);
    gameclient::CGameClient c;
    ASSERT_NE(nullptr, s.Verified(c));
    for (const Case& k : cases) {
        ASSERT_TRUE(c.RequestFile(1, 2, 3, k.name, k.name));
        gameclient::FileAnswer a;
        StepUntil(s.server, [&] { return c.ReadAnswer(&a, 1); });
        EXPECT_EQ(k.name, a.name);
        EXPECT_EQ(k.failed, a.failed) << k.name;
        EXPECT_EQ(k.failed ? 0u : static_cast<std::uint32_t>(k.size), a.length) << k.name;
    }
    EXPECT_TRUE(s.fetcher.Orders().empty());  // current, only too large: not fetched
}

TEST(SessionServer, SixtyFourFetchesPerConnectionRunAtOnceAndFurtherFramesWait) {
    SteppedServer s;
    ASSERT_TRUE(s.opened);
    gameclient::CGameClient c;
    resserver::CSessionClient* client = s.Verified(c);
    ASSERT_NE(nullptr, client);
    std::string frames;
    for (int i = 0; i < 70; ++i) {
        frames += gameclient::EncodeFileRequest(i, 0, 0, "f", "f" + std::to_string(i) + ".dat");
    }
    ASSERT_TRUE(c.SendRaw(frames));
    StepUntil(s.server, [&] { return s.fetcher.Orders().size() >= 64; });
    // Every byte has arrived and been looked at; the six frames left stay unparsed.
    StepUntil(s.server, [&] { return client->ProcessingBuffer().Unconsumed() > 0; });
    for (int i = 0; i < 20; ++i) {
        s.server.Run();
    }
    EXPECT_EQ(64u, s.fetcher.Orders().size());
    EXPECT_EQ(64, client->PendingFetches());
    s.fetcher.Finish(0, false, "");
    StepUntil(s.server, [&] { return s.fetcher.Orders().size() == 65; });
    EXPECT_EQ(65u, s.fetcher.Orders().size());
}

TEST(SessionServer, EightMebibytesUnsentHoldFurtherFramesUntilTheClientReads) {
    SteppedServer s;
    ASSERT_TRUE(s.opened);
    const std::size_t size = 3 * 1024 * 1024;
    testsupport::WriteFile(s.temp / "three.bin", std::string(size, '3'));
    resserver_test::ScopedDictionary dictionary({{"three.bin", static_cast<std::uint32_t>(size)}});
    ASSERT_TRUE(dictionary.loaded);
    gameclient::CGameClient c;
    resserver::CSessionClient* client = s.Verified(c);
    ASSERT_NE(nullptr, client);
    // The client reads nothing for now; the sockets take well under 1 MiB between them.
    std::string frames;
    for (int i = 0; i < 5; ++i) {
        frames += gameclient::EncodeFileRequest(i, 0, 0, "three", "three.bin");
    }
    ASSERT_TRUE(c.SendRaw(frames));
    StepUntil(s.server,
              [&] { return client->UnsentBytes() >= resserver::CSessionClient::kMaxUnsentBytes; });
    for (int i = 0; i < 20; ++i) {
        s.server.Run();
    }
    EXPECT_GE(client->UnsentBytes(), resserver::CSessionClient::kMaxUnsentBytes);
    // Answered while under the limit; the last frame or more wait unparsed.
    EXPECT_GT(client->ProcessingBuffer().Unconsumed(), 0);
    int answers = 0;
    gameclient::FileAnswer a;
    StepUntil(s.server, [&] {
        while (c.ReadAnswer(&a, 1)) {
            EXPECT_EQ(size, a.data.size());
            ++answers;
        }
        return answers == 5;
    });
    EXPECT_EQ(5, answers);
}

// A connection whose peer never stops sending: the client tag, then frames that the
// server ignores, as fast as the server reads.
class EndlessSender : public resserver::CSessionClient {
public:
    EndlessSender(resserver::CSessionServer* server, sock::SocketHandle s)
        : CSessionClient(server, s, nullptr),
          frame_(gameclient::EncodeFrame(9, std::string(65535, 'z'))) {}
    int Recv(char* buf, int len, int) override {
        for (int i = 0; i < len; ++i, ++sent_) {
            buf[i] = sent_ < 4 ? resserver::kClientTag[sent_]
                               : frame_[static_cast<std::size_t>((sent_ - 4) % frame_.size())];
        }
        return len;
    }

private:
    std::string frame_;
    long long sent_ = 0;
};

TEST(SessionServer, AStepReadsAtMostOneMebibyteOfInput) {
    inet_test::SocketPair pair;
    resserver::CSessionServer server;
    server.SetFetcher(nullptr);
    EndlessSender client(&server, pair.accepted);
    client.SetBlocking(false);
    const int limit = resserver::CSessionClient::kMaxBufferedInput;
    for (int step = 0; step < 20; ++step) {
        client.Run();
        int held = client.ReceiveBuffer().length + client.ProcessingBuffer().Unconsumed();
        EXPECT_LE(held, limit + sock::CCustomWorkSocket::kRecvChunk) << step;
        EXPECT_LE(client.ProcessingBuffer().capacity, 2 * limit) << step;
    }
    EXPECT_TRUE(client.IsVerified());
    EXPECT_TRUE(client.IsConnected());
}

}  // namespace
