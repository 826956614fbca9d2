// The protocol as a game client sees it, against a real session server on loopback
// whose fetches the test finishes by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "resserver/protocol.h"
#include "resserver/session_server.h"
#include "resserver/tests/session_test_support.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "qxlib/stream/stream.h"
#include "tools/game_client.h"
#include "update/resource_scramble.h"

using update::ResourceScramble;

namespace {

using testsupport::WriteFile;

namespace fs = std::filesystem;
using gameclient::CGameClient;
using gameclient::FileAnswer;
using resserver_test::LogRecorder;
using resserver_test::ManualFetcher;

// Runs a real session server on loopback and talks to it as a game client would. A client
// connects, sends its tag, reads the greeting and requests files; the server answers from the
// cache directory or places an order with the manual fetcher, and that answer waits until the test
// calls Finish with the order's index. Orders accumulate over a test, so loops keep a running
// count. Cached files have a scrambled head and must match the checksum dictionary. Directories
// end in a separator, so file names can be appended directly.
std::string NativeDir(const std::string& generic) {
    std::string s = fs::path(generic).make_preferred().string();
    return s + static_cast<char>(fs::path::preferred_separator);
}

class SessionProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        cacheDir = NativeDir(temp / "cache");
        fs::create_directories(cacheDir);
        server.SetFetcher(&fetcher);
        server.SetHost("127.0.0.1");
        // Port 0 lets the system choose a free port, so the real one can be read only after Open.
        server.SetPort(0);
        server.SetLocalDirectory(resserver_test::Wide(cacheDir).c_str());
        server.SetResourceBase("http://content.invalid/res/");
        ASSERT_TRUE(server.Open());
        ASSERT_TRUE(server.StartWorkThread());
        port = server.LocalAddress().port;
    }
    // The worker thread has to end while the fetcher and the cache directory still exist.
    void TearDown() override { server.Stop(); }

    // A verified connection.
    void OpenClient(CGameClient& c) {
        // A failed ASSERT in a helper leaves the helper, not the test, so the calling test runs on
        // after it.
        ASSERT_TRUE(c.Connect(port));
        ASSERT_TRUE(c.Open(resserver_test::kWaitMs));
    }

    // Members are destroyed in reverse order: the server goes before the fetcher whose address it
    // was given, and before the temporary directory and the log.
    LogRecorder log;
    testsupport::TempDir temp;
    std::string cacheDir;
    ManualFetcher fetcher;
    resserver::CSessionServer server;
    int port = 0;
};

TEST_F(SessionProtocol, TwentyThreeByteFirstChunkGetsExactlyThePolicyAnswer) {
    CGameClient c;
    ASSERT_TRUE(c.Connect(port));
    std::string answer;
    ASSERT_TRUE(c.SendRaw(std::string(23, 'p')));
    // The answer is a two-byte length, 0x006C = 108, then 108 characters of policy text and a NUL:
    // 2 + 108 + 1 = 111.
    ASSERT_TRUE(c.ReadExactly(&answer, 111, resserver_test::kWaitMs));
    std::string expected("\x6C\x00", 2);
    expected += resserver::kPolicyText;
    expected.push_back('\0');
    EXPECT_EQ(expected, answer);
    // Nothing follows, and the connection stays: a client tag sent now is greeted, and the
    // greeting is the next thing that arrives.
    std::string frame = gameclient::EncodeFileRequest(4, 5, 6, "kept", "kept.dat");
    // Four tag bytes and 20 frame bytes make a chunk of 24, which is not taken for another policy
    // request. The frame stays incomplete, so no file answer can mix with the greeting.
    ASSERT_TRUE(c.SendRaw(std::string(resserver::kClientTag, 4) + frame.substr(0, 20)));
    std::string next;
    ASSERT_TRUE(c.ReadExactly(&next, 4, resserver_test::kWaitMs));
    EXPECT_EQ(std::string(resserver::kGreeting, 4), next);
    EXPECT_TRUE(log.Contains("Send policy datasize= 23"));
}

TEST_F(SessionProtocol, TwentyFourByteFirstChunkIsTestedAsClientTag) {
    // After a good tag the other 20 bytes are kept: they begin a frame that the rest
    // completes. After a bad one nothing is kept: the connection closes.
    WriteFile(cacheDir + "kept.dat", "");
    std::string frame = gameclient::EncodeFileRequest(4, 5, 6, "kept", "kept.dat");
    // Both halves of the split must hold something, or the second send would complete nothing.
    ASSERT_GT(frame.size(), 20u);
    struct Case {
        std::string tag;
        bool greeted;
    } cases[] = {{std::string(resserver::kClientTag, 4), true}, {"XXXX", false}};
    for (const Case& k : cases) {
        CGameClient c;
        ASSERT_TRUE(c.Connect(port));
        ASSERT_TRUE(c.SendRaw(k.tag + frame.substr(0, 20)));
        std::string greeting;
        if (k.greeted) {
            ASSERT_TRUE(c.ReadExactly(&greeting, 4, resserver_test::kWaitMs));
            EXPECT_EQ(std::string(resserver::kGreeting, 4), greeting);
            // Just the remainder is sent. An answer is possible only if the server kept the 20
            // bytes that came with the tag.
            ASSERT_TRUE(c.SendRaw(frame.substr(20)));
            FileAnswer a;
            ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
            EXPECT_EQ("kept", a.name);
            EXPECT_EQ(4u, a.tags[0]);
            EXPECT_FALSE(a.failed);
        } else {
            // The bad tag gets its own connection, as the server ends it.
            EXPECT_TRUE(c.WaitClosed(resserver_test::kWaitMs));
            EXPECT_TRUE(log.Contains("check 失败，关闭"));
        }
    }
}

TEST_F(SessionProtocol, TagAndFrameInOneChunkGreetFirstThenAnswer) {
    WriteFile(cacheDir + "empty.dat", "");  // checksum 0 matches the empty dictionary
    CGameClient c;
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(c.SendRaw(std::string(resserver::kClientTag, 4) +
                          gameclient::EncodeFileRequest(1, 2, 3, "n", "empty.dat")));
    std::string greeting;
    ASSERT_TRUE(c.ReadExactly(&greeting, 4, resserver_test::kWaitMs));
    EXPECT_EQ(std::string(resserver::kGreeting, 4), greeting);
    FileAnswer a;
    ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
    EXPECT_FALSE(a.failed);
    EXPECT_EQ(0u, a.length);
    EXPECT_EQ("n", a.name);
    EXPECT_EQ(1u, a.tags[0]);
    EXPECT_EQ(2u, a.tags[1]);
    EXPECT_EQ(3u, a.tags[2]);
}

TEST_F(SessionProtocol, FrameSplitOverManyChunksIsAnsweredOnceComplete) {
    WriteFile(cacheDir + "e.txt", "");
    CGameClient c;
    OpenClient(c);
    std::string frame = gameclient::EncodeFileRequest(9, 9, 9, "split", "e.txt");
    for (char byte : frame) {
        ASSERT_TRUE(c.SendRaw(std::string(1, byte)));
        // The pause keeps TCP from merging the single bytes into larger chunks, which would leave
        // the reassembly untested.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    FileAnswer a;
    ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
    EXPECT_EQ("split", a.name);
    EXPECT_FALSE(a.failed);
}

TEST_F(SessionProtocol, JunkBeforeFrameIsSkippedAndLogged) {
    WriteFile(cacheDir + "e.txt", "");
    CGameClient c;
    OpenClient(c);
    // Three stray bytes come before the frame's marker, and the logged count must be that same 3.
    ASSERT_TRUE(c.SendRaw("abc" + gameclient::EncodeFileRequest(1, 1, 1, "j", "e.txt")));
    FileAnswer a;
    ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
    EXPECT_EQ("j", a.name);
    EXPECT_TRUE(
        log.Contains("Swf Client recv invalid server data, proto header refound after 3 bytes"));
}

TEST_F(SessionProtocol, EmptyFrameIsLoggedAndSkipped) {
    WriteFile(cacheDir + "e.txt", "");
    CGameClient c;
    OpenClient(c);
    // A frame header is eight bytes: the four-byte marker and a four-byte body length, here zero.
    std::string empty("\xFF\xCC\xEE\xCC\x00\x00\x00\x00", 8);
    ASSERT_TRUE(c.SendRaw(empty + gameclient::EncodeFileRequest(5, 5, 5, "after", "e.txt")));
    FileAnswer a;
    ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
    EXPECT_EQ("after", a.name);
    EXPECT_TRUE(log.Contains("packet size to few(0)"));
}

TEST_F(SessionProtocol, OversizeFrameClosesTheConnection) {
    CGameClient c;
    OpenClient(c);
    std::string header("\xFF\xCC\xEE\xCC", 4);
    // Little-endian, this is 1 + 1 * 65536 = 65537.
    header += std::string("\x01\x00\x01\x00", 4);  // 65537 bytes declared
    // One body byte follows the header, so the connection must close on the declared length
    // without waiting for the body.
    ASSERT_TRUE(c.SendRaw(header + "\x02"));
    EXPECT_TRUE(c.WaitClosed(resserver_test::kWaitMs));
}

TEST_F(SessionProtocol, HostilePathsAreAnsweredFailedAndTouchNothing) {
    // A real file next to the cache gives the climbing paths something to hit: if one got through,
    // its answer would not be marked failed.
    WriteFile((temp / "outside.txt"), "secret");
    const char* hostile[] = {"../outside.txt",
                             "..\\outside.txt",
                             "a/../../outside.txt",
                             "/etc/passwd",
                             "C:\\x",
                             "C:x",
                             "a:b",
                             "a//b",
                             ""};
    CGameClient c;
    OpenClient(c);
    for (const char* path : hostile) {
        FileAnswer a;
        ASSERT_TRUE(c.Fetch(path, &a, resserver_test::kWaitMs)) << path;
        EXPECT_TRUE(a.failed) << path;
        // The failed answer carries the base and the path exactly as sent, with no normalising of
        // ".." or of backslashes.
        EXPECT_EQ(std::string("http://content.invalid/res/") + path, a.url) << path;
    }
    // A refused path is not fetched either, unlike one that merely cannot be stored.
    EXPECT_TRUE(fetcher.Orders().empty());
    // Nothing was created next to the cache.
    int entries = 0;
    for (auto& e : fs::directory_iterator(temp.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(2, entries);  // cache/ and outside.txt
}

TEST_F(SessionProtocol, MissingFileIsFetchedAndAnsweredWithTheDeliveredBytes) {
    CGameClient c;
    OpenClient(c);
    ASSERT_TRUE(c.RequestFile(11, 22, 33, "img", "ui/a.png"));
    ASSERT_TRUE(fetcher.WaitForOrders(1));
    auto order = fetcher.Orders()[0];
    EXPECT_EQ("http://content.invalid/res/ui/a.png", order.url);
    // The URL keeps the peer's slash while the local path has the native separator.
    EXPECT_EQ(resserver_test::Wide(cacheDir + "ui" +
                                   static_cast<char>(fs::path::preferred_separator) + "a.png"),
              order.localPath);
    EXPECT_TRUE(log.Contains("gets file "));
    // The arguments are the order's index, whether the fetch succeeded, and the bytes received.
    fetcher.Finish(0, true, "PNGDATA");
    FileAnswer a;
    ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
    EXPECT_FALSE(a.failed);
    EXPECT_EQ("PNGDATA", a.data);
    EXPECT_EQ(11u, a.tags[0]);
    EXPECT_EQ("img", a.name);
}

TEST_F(SessionProtocol, FailedFetchIsAnsweredWithFailedAndTheUrl) {
    CGameClient c;
    OpenClient(c);
    ASSERT_TRUE(c.RequestFile(1, 2, 3, "gone", "gone.dat"));
    ASSERT_TRUE(fetcher.WaitForOrders(1));
    fetcher.Finish(0, false, "404 page");
    FileAnswer a;
    ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
    EXPECT_TRUE(a.failed);
    // "404 page" is eight characters long.
    EXPECT_EQ(8u, a.length);  // bytes received, none of them sent
    EXPECT_EQ("http://content.invalid/res/gone.dat", a.url);
}

TEST_F(SessionProtocol, ConnectionThatLeftDuringFetchGetsNoAnswerAndOthersAreUntouched) {
    CGameClient leaver, stayer;
    OpenClient(leaver);
    OpenClient(stayer);
    ASSERT_TRUE(leaver.RequestFile(1, 1, 1, "x", "x.dat"));
    ASSERT_TRUE(fetcher.WaitForOrders(1));
    leaver.Close();
    // The fetch may finish only once the server has noticed the disconnect; otherwise it could
    // still try to answer this connection.
    ASSERT_TRUE(log.WaitFor("disconnected", resserver_test::kWaitMs));
    fetcher.Finish(0, true, "late");
    // The fetched file is stored all the same (head scrambled as the cache keeps it).
    std::string stored;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Storing is not tied to any answer the test could wait for, so the file is polled until all
    // four bytes are there, for 30 seconds at most.
    while (stored.size() != 4 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stored = testsupport::ReadFile(cacheDir + "x.dat");
    }
    ASSERT_EQ(4u, stored.size());
    // Scrambling is its own inverse: the call that scrambles a file's head for the cache also
    // restores it.
    ResourceScramble(reinterpret_cast<unsigned char*>(&stored[0]), 4);
    EXPECT_EQ("late", stored);
    WriteFile(cacheDir + "e.txt", "");
    FileAnswer a;
    ASSERT_TRUE(stayer.Fetch("e.txt", &a, resserver_test::kWaitMs));  // the server carries on
    EXPECT_FALSE(a.failed);
    // The stayer's answer came after the late result was handled: nobody was answered.
    EXPECT_FALSE(log.Contains("get file from remote"));
}

TEST_F(SessionProtocol, UnlistedExtensionOfSizeZeroIsAnsweredFromTheCache) {
    WriteFile(cacheDir + "zero.bin", "");  // its checksum is its size, 0, as expected
    CGameClient c;
    OpenClient(c);
    FileAnswer a;
    ASSERT_TRUE(c.Fetch("zero.bin", &a, resserver_test::kWaitMs));
    EXPECT_FALSE(a.failed);
    EXPECT_EQ(0u, a.length);
    // No order was placed, so the empty file counted as a hit and not as missing.
    EXPECT_TRUE(fetcher.Orders().empty());
    // Timed like a fetch's answer, so that a start's log shows when the movie got it.
    EXPECT_TRUE(log.WaitFor("answered file zero.bin from the cache", resserver_test::kWaitMs));
}

TEST_F(SessionProtocol, CommandOneTextsOver128UnitsAreRefusedWithTheirMessages) {
    // Texts of 127 UTF-16 units are taken, 128 are refused with their own message.
    auto units = [](std::string text, std::size_t n) {
        text.resize(n, 'd');
        return text;
    };
    std::string inside = NativeDir(cacheDir + "sub");
    // Leaves room for padding: at 127 or 128 characters the directory still begins with the
    // cache's sub folder, so its length alone decides.
    ASSERT_LT(inside.size(), 100u);
    // The slash is counted in the 127, so the base is at its limit and already ends as a base
    // should.
    std::string base127 = units("http://content.invalid/", 126) + "/";
    // An overlong directory also discards the valid base sent with it, so the first case still
    // fetches from the old one. Keep that case first: its message is also the tail of the second
    // one's, and a line left by the base's refusal could satisfy its check.
    struct Case {
        std::string dir, base;
        const char* message;
        const char* fetchedFrom;  // the base in force afterwards
    } cases[] = {
        {units(inside, 128), base127, "地址设置error", "http://content.invalid/res/"},
        {units(inside, 127), units("http://content.invalid/", 128), "资源地址设置error",
         "http://content.invalid/res/"},
        {units(inside, 127), base127, "资源地址设置为http://content.invalid/", base127.c_str()},
    };
    size_t orders = 0;
    for (const Case& k : cases) {
        CGameClient c;
        OpenClient(c);
        ASSERT_TRUE(c.SetAddresses(k.dir, k.base));
        // The outcome of the command is read from the log; the request below then shows which base
        // took effect.
        ASSERT_TRUE(log.WaitFor(k.message)) << k.message;
        ASSERT_TRUE(c.RequestFile(1, 1, 1, "m", "missing.dat"));
        ASSERT_TRUE(fetcher.WaitForOrders(++orders));
        EXPECT_EQ(std::string(k.fetchedFrom) + "missing.dat", fetcher.Orders().back().url);
        // Orders are numbered from zero, so the newest has the index orders - 1.
        fetcher.Finish(orders - 1, false, "");
        FileAnswer a;
        ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
    }
}

TEST_F(SessionProtocol, PathsNoCacheFileCanHoldAreFetchedAnsweredAndNotStored) {
    CGameClient c;
    OpenClient(c);
    ASSERT_TRUE(c.RequestFile(3, 3, 3, "main", "ui/main.swf?v=3"));
    ASSERT_TRUE(fetcher.WaitForOrders(1));
    EXPECT_EQ("http://content.invalid/res/ui/main.swf?v=3", fetcher.Orders()[0].url);
    // An empty local path means the bytes are not to be stored. The query stays in the URL, since
    // the content server needs it.
    EXPECT_TRUE(fetcher.Orders()[0].localPath.empty());
    fetcher.Finish(0, true, "SWFDATA");
    FileAnswer a;
    ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
    EXPECT_FALSE(a.failed);
    EXPECT_EQ("SWFDATA", a.data);
    EXPECT_TRUE(fs::is_empty(cacheDir));
}

TEST_F(SessionProtocol, ConnectionWithoutCacheDirectoryFetchesAndAnswers) {
    // Declared before the server that uses it, so it is destroyed after it.
    ManualFetcher bare;
    resserver::CSessionServer noCache;
    noCache.SetFetcher(&bare);
    noCache.SetHost("127.0.0.1");
    noCache.SetPort(0);
    noCache.SetResourceBase("http://content.invalid/res/");
    ASSERT_TRUE(noCache.Open());
    ASSERT_TRUE(noCache.StartWorkThread());
    CGameClient c;
    ASSERT_TRUE(c.Connect(noCache.LocalAddress().port));
    ASSERT_TRUE(c.Open(resserver_test::kWaitMs));
    ASSERT_TRUE(c.RequestFile(1, 2, 3, "a", "ui/a.png"));
    ASSERT_TRUE(bare.WaitForOrders(1));
    EXPECT_TRUE(bare.Orders()[0].localPath.empty());
    bare.Finish(0, true, "PNG");
    FileAnswer a;
    ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
    EXPECT_FALSE(a.failed);
    EXPECT_EQ("PNG", a.data);
    // TearDown stops the fixture's server, not this one.
    noCache.Stop();
}

TEST_F(SessionProtocol, RememberedChecksumDoesNotPassAFileTheChecksumCannotOpen) {
    std::string stored = "12345";  // the cache keeps the head scrambled
    ResourceScramble(reinterpret_cast<unsigned char*>(&stored[0]), 5);
    WriteFile(cacheDir + "memo.bin", stored);
    // For a .bin file the checksum is its size, so 5 marks these five bytes as current.
    resserver_test::ScopedDictionary dictionary({{"memo.bin", 5}});
    ASSERT_TRUE(dictionary.loaded);
    CGameClient c;
    OpenClient(c);
    FileAnswer a;
    ASSERT_TRUE(
        c.Fetch("memo.bin", &a, resserver_test::kWaitMs));  // current: answered and remembered
    ASSERT_FALSE(a.failed);
    ASSERT_EQ("12345", a.data);
    // Being answered without an order shows that the scrambled file matched the dictionary, which
    // is what the server then remembers.
    ASSERT_TRUE(fetcher.Orders().empty());

    // Read-only now: same size and time, but the checksum's open fails, so it is a miss.
    fs::permissions(cacheDir + "memo.bin",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // A plain request and not Fetch: a miss gets no answer until its order is finished, so waiting
    // for one here would time out.
    ASSERT_TRUE(c.RequestFile(1, 1, 1, "memo", "memo.bin"));
    ASSERT_TRUE(fetcher.WaitForOrders(1));
    // The writer below needs write access, and Windows does not delete read-only files, which
    // would hinder the removal of the temporary directory.
    fs::permissions(cacheDir + "memo.bin", fs::perms::owner_write, fs::perm_options::add);
#if defined(_WIN32)
    // Held by another writer: a miss as well.
    {
        // The writer shares reading but not writing, so the checksum's open fails although the
        // file's attributes are normal again. The block closes it before the test ends.
        qxlib::stream::CFileStream writer(
            resserver_test::Wide(cacheDir + "memo.bin").c_str(),
            qxlib::stream::kModeRead | qxlib::stream::kModeWrite | qxlib::stream::kShareRead);
        ASSERT_TRUE(writer.IsValid());
        ASSERT_TRUE(c.RequestFile(2, 2, 2, "memo", "memo.bin"));
        ASSERT_TRUE(fetcher.WaitForOrders(2));
    }
#endif
}

TEST_F(SessionProtocol, CachedAnswersOfEverySizeKeepTheirOrderAndBytes) {
    // Small ones are copied into the answer; large ones leave straight from the file
    // after their unscrambled head. Either way the bytes are the content server's.
    const std::size_t sizes[] = {300 * 1024, 1000, 40 * 1024, 0, 100 * 1024 + 7};
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    std::vector<std::string> contents;
    std::string frames;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        std::string name = "f" + std::to_string(i) + ".bin";
        std::string plain(sizes[i], '\0');
        for (std::size_t j = 0; j < plain.size(); ++j) {
            // The pattern repeats after 256 bytes, and adding i shifts it for each file, so bytes
            // from the wrong file or a wrong offset are noticed: byte 1 is 31 in f0 and 32 in f1.
            plain[j] = static_cast<char>(j * 31 + i);
        }
        std::string stored = plain;
        // At most the first 256 bytes are scrambled. For the empty file the count is 0 and nothing
        // is touched.
        ResourceScramble(reinterpret_cast<unsigned char*>(&stored[0]),
                         static_cast<int>(std::min<std::size_t>(stored.size(), 256)));
        WriteFile(cacheDir + name, stored);
        entries.push_back({name, static_cast<std::uint32_t>(sizes[i])});
        contents.push_back(plain);
        frames += gameclient::EncodeFileRequest(static_cast<std::uint32_t>(i), 0, 0, name, name);
    }
    resserver_test::ScopedDictionary dictionary(entries);
    ASSERT_TRUE(dictionary.loaded);
    CGameClient c;
    OpenClient(c);
    // The five requests leave in one send, so they are all pending before the first answer is
    // read.
    ASSERT_TRUE(c.SendRaw(frames));
    for (std::size_t i = 0; i < contents.size(); ++i) {
        FileAnswer a;
        ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs)) << i;
        EXPECT_EQ(i, a.tags[0]);
        EXPECT_FALSE(a.failed) << i;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 300 KB of binary data.
        EXPECT_TRUE(a.data == contents[i]) << i;
    }
    EXPECT_TRUE(fetcher.Orders().empty());
}

TEST_F(SessionProtocol, ForeignCommandOneDirectoryIsRefusedAndTheOldOneKept) {
    WriteFile(cacheDir + "sub/e.txt", "");
    WriteFile(temp / "elsewhere/e.txt", "");
    CGameClient c;
    OpenClient(c);
    // The two halves of the command are judged separately here: the foreign directory is refused,
    // the base is taken. It lacks its last slash, which the server adds, as the fetched URL shows.
    ASSERT_TRUE(c.SetAddresses(NativeDir(temp / "elsewhere"), "http://content.invalid/base"));
    ASSERT_TRUE(c.RequestFile(1, 1, 1, "first", "e.txt"));
    // Still the server's directory: no e.txt there, so it is fetched from the new base.
    ASSERT_TRUE(fetcher.WaitForOrders(1));
    EXPECT_EQ("http://content.invalid/base/e.txt", fetcher.Orders()[0].url);
    EXPECT_TRUE(log.Contains("不在资源目录内"));
    fetcher.Finish(0, true, "");
    FileAnswer a;
    ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));

    ASSERT_TRUE(c.SetAddresses(NativeDir(cacheDir + "sub"), "http://content.invalid/base/"));
    ASSERT_TRUE(c.Fetch("e.txt", &a, resserver_test::kWaitMs));
    EXPECT_FALSE(a.failed);  // answered from the cache under sub/
    // Still the one order from before: the second request for e.txt caused no fetch.
    EXPECT_EQ(1u, fetcher.Orders().size());
}

// The base decides where fetched bytes come from and so what lands in the cache: a peer
// may name another folder of the launcher's content server, and nothing else.
TEST_F(SessionProtocol, ForeignResourceBaseIsRefusedAndTheLaunchersKept) {
    struct Case {
        const char* base;
        const char* fetchedFrom;  // the base in force afterwards
    };
    const Case cases[] = {
        {"http://evil.invalid/res/", "http://content.invalid/res/"},
        {"https://content.invalid/res/", "http://content.invalid/res/"},
        {"http://content.invalid:8080/res/", "http://content.invalid/res/"},
        {"http://content.invalid.evil.invalid/res/", "http://content.invalid/res/"},
        {"http://content.invalid@evil.invalid/res/", "http://content.invalid/res/"},
        {"http://evil.invalid\\@content.invalid/res/", "http://content.invalid/res/"},
        {"file:///C:/res/", "http://content.invalid/res/"},
        {"//evil.invalid/res/", "http://content.invalid/res/"},
        {"", "http://content.invalid/res/"},
        // Its own content server, in another folder, written another way: taken.
        {"HTTP://Content.Invalid:80/other", "HTTP://Content.Invalid:80/other/"},
    };
    size_t orders = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.base);
        CGameClient c;
        OpenClient(c);
        // The directory is the server's own, so the base alone decides the outcome.
        ASSERT_TRUE(c.SetAddresses(cacheDir, k.base));
        ASSERT_TRUE(c.RequestFile(1, 1, 1, "m", "missing.dat"));
        ASSERT_TRUE(fetcher.WaitForOrders(++orders));
        EXPECT_EQ(std::string(k.fetchedFrom) + "missing.dat", fetcher.Orders().back().url);
        fetcher.Finish(orders - 1, false, "");
        FileAnswer a;
        ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
        // A refused base is recognised by the launcher's base staying in force. The comparison
        // below works both ways: the accepted base must not be logged as refused.
        bool refused = std::string(k.fetchedFrom) == "http://content.invalid/res/";
        EXPECT_EQ(refused, log.Contains(std::string("resource base ") + k.base + " refused"));
    }
}

// A peer names the path and, through its base, the bytes: a name that Windows would run
// must not land in the directory the update script runs from, or anywhere else.
TEST_F(SessionProtocol, ExecutableNamesAreFetchedAndAnsweredButNeverStored) {
    // The folders exist beforehand, so a missing folder cannot be the reason that nothing is
    // stored in them.
    fs::create_directories(cacheDir + "sub");
    fs::create_directories(cacheDir + "ui");
    fs::create_directories(cacheDir + "webplayer");  // the test's fetcher makes no folders
    CGameClient c;
    OpenClient(c);
    // Upper case, a subfolder and a script outside webplayer/ are covered as well as plain names.
    const char* paths[] = {"ping.bat", "PING.CMD", "chcp.com", "sub/setup.exe", "ui/a.js"};
    size_t orders = 0;
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(c.RequestFile(7, 7, 7, "x", path));
        ASSERT_TRUE(fetcher.WaitForOrders(++orders));
        EXPECT_EQ(std::string("http://content.invalid/res/") + path, fetcher.Orders().back().url);
        // The client still gets its bytes; the empty local path is what keeps them off the disk.
        EXPECT_TRUE(fetcher.Orders().back().localPath.empty());
        fetcher.Finish(orders - 1, true, "@echo planted");
        FileAnswer a;
        ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
        EXPECT_FALSE(a.failed);
        EXPECT_EQ("@echo planted", a.data);
    }
    // Ruffle's scripts keep their place under webplayer/.
    ASSERT_TRUE(c.RequestFile(8, 8, 8, "r", "webplayer/ruffle.js"));
    ASSERT_TRUE(fetcher.WaitForOrders(++orders));
    EXPECT_EQ(resserver_test::Wide(NativeDir(cacheDir + "webplayer")) + u"ruffle.js",
              fetcher.Orders().back().localPath);
    fetcher.Finish(orders - 1, true, "ruffle");
    FileAnswer a;
    ASSERT_TRUE(c.ReadAnswer(&a, resserver_test::kWaitMs));
    std::vector<std::string> files;
    // The walk covers the subfolders too. Comparing the whole list shows that ruffle.js was stored
    // and that none of the five runnable names left a file anywhere in the cache.
    for (const auto& e : fs::recursive_directory_iterator(cacheDir)) {
        if (e.is_regular_file()) {
            files.push_back(e.path().filename().string());
        }
    }
    EXPECT_EQ(files, std::vector<std::string>{"ruffle.js"});
}

}  // namespace
