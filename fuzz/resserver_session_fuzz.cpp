// libFuzzer target over a game-client connection's byte stream: the opening (policy
// request, client tag), the framing with its resynchronisation, and commands 1 and 2
// with hostile strings and paths. The input arrives in chunks whose sizes the input
// itself chooses; fetches are answered at once with fixed bytes. The same connection may
// open with HTTP instead: "{secret}" in the input stands for the server's secret and
// "{port}" for its port, so that the fuzzer reaches the web endpoints behind them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>  // mkdtemp

#include "qxlib/inet/socket_system.h"
#include "qxlib/string/strings.h"
#include "resserver/protocol.h"
#include "resserver/session_client.h"
#include "resserver/session_server.h"
#include "tools/game_client.h"

namespace {

namespace sock = qxlib::inet::socket;

// No such descriptor exists: closing it fails harmlessly.
constexpr sock::SocketHandle kFakeHandle = 0x3FFFFFF0;

struct Order {
    resserver::tagFetchOrder order;
};

class ImmediateFetcher : public resserver::IResourceFetcher {
public:
    bool Fetch(resserver::CSessionServer*, const resserver::tagFetchOrder& order) override {
        orders.push_back(order);
        return true;
    }
    void DispatchResponses() override {}
    std::vector<resserver::tagFetchOrder> orders;
};

class FuzzClient : public resserver::CSessionClient {
public:
    FuzzClient(resserver::CSessionServer* server) : CSessionClient(server, kFakeHandle, nullptr) {}

    int Recv(char* buf, int len, int) override {
        if (!mayRecv || at >= size) {
            return sock::kSocketWouldBlock;
        }
        mayRecv = false;
        std::size_t n = chunk;
        if (n > size - at) {
            n = size - at;
        }
        if (n > static_cast<std::size_t>(len)) {
            n = static_cast<std::size_t>(len);
        }
        std::memcpy(buf, data + at, n);
        at += n;
        return static_cast<int>(n);
    }
    int Send(const char* buf, int len, int) override {
        out.append(buf, static_cast<std::size_t>(len));
        return len;
    }

    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::size_t chunk = 1;
    bool mayRecv = false;
    std::string out;
};

class FuzzHost : public resserver::IWebPlayerHost {
public:
    std::string PlayerPage() override { return "<!doctype html>"; }
    void OnBridgeOpen(int) override {}
    void OnBridgeMessage(int, const std::string&) override {}
    void OnBridgeClosed(int) override {}
};

// Every occurrence of token in text replaced by value.
std::string ReplaceAll(std::string text, const std::string& token, const std::string& value) {
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
    return text;
}

// The run's folder, for the removal at exit.
std::string g_root;

struct World {
    World() {
        namespace fs = std::filesystem;
        // A folder of this run's own (two runs may fuzz at once), removed at exit.
        std::string pattern = (fs::temp_directory_path() / "resserver-fuzz-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = pattern;
        g_root = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_root, ec);
        });
        fs::create_directories(root / "cache" / "sub");
        std::ofstream(root / "cache" / "empty.dat", std::ios::binary);
        std::ofstream(root / "cache" / "sub" / "e.txt", std::ios::binary);
        std::u16string dir = qxlib::string::Utf8ToUtf16((root / "cache").string() + "/");
        server.SetFetcher(&fetcher);
        server.SetLocalDirectory(dir.c_str());
        server.SetResourceBase("http://content.invalid/");
        server.SetWebPlayer(&host, "Game.swf");
    }
    FuzzHost host;
    std::filesystem::path root;
    ImmediateFetcher fetcher;
    resserver::CSessionServer server;
};

World& TheWorld() {
    static World* world = new World;
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    World& world = TheWorld();
    world.fetcher.orders.clear();
    FuzzClient client(&world.server);
    client.SetId(1);
    client.chunk = 1 + data[0] % 64;
    // The server is never opened: its port reads 0.
    std::string input =
        ReplaceAll(ReplaceAll(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                              "{secret}", world.server.WebSecret()),
                   "{port}", "0");
    client.data = reinterpret_cast<const std::uint8_t*>(input.data());
    client.size = input.size();
    // Every chunk takes one step, and two more steps let the last bytes be parsed and
    // their answers sent.
    int tail = 0;
    for (int steps = 0; client.IsConnected() && steps < 4096 && tail < 2; ++steps) {
        bool more = client.at < client.size;
        client.mayRecv = true;
        client.Run();
        for (const auto& o : world.fetcher.orders) {
            // Half the fetches succeed, half fail, as a content server would answer.
            bool failed = (o.tags[0] & 1) != 0;
            client.SendFileAnswer(failed, o.localPath.c_str(), o.url.c_str(),
                                  reinterpret_cast<const std::uint8_t*>("remote"), 6,
                                  o.name.c_str(), o.tags[0], o.tags[1], o.tags[2], 0);
            client.FetchEnded();
        }
        world.fetcher.orders.clear();
        if (!more) {
            ++tail;
        }
    }
    // A verified connection's output is the greeting followed by well-formed answers.
    if (client.IsVerified() && client.out.size() >= 4 &&
        client.out.compare(0, 4, resserver::kGreeting, 4) == 0) {
        gameclient::CAnswerParser parser;
        parser.Feed(client.out.data() + 4, client.out.size() - 4);
        gameclient::FileAnswer a;
        while (parser.Next(&a)) {
        }
        if (parser.Broken() || parser.Buffered() != 0) {
            std::abort();
        }
    }
    return 0;
}
