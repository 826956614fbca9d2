// webplayer_page_server: the product's local server serving WritePlayerPage's page, with a
// test host at the bridge's far end, for the page's end-to-end test.
//   webplayer_page_server CACHE_DIR RESOURCE_BASE MOVIE FLASHVARS PARAMETERS TITLE [PORT]
// "$PORT" in PARAMETERS becomes the bound port, as the launcher writes connectPort there.
// Prints "url <page address>", then one line per bridge event ("open <id>",
// "message <id> <document>", "closed <id>"; CR and LF in a document written as \r, \n).
// Each standard input line "send <text>" goes to the page as one bridge message; the
// server stops when standard input closes.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "qxlib/inet/socket_system.h"
#include "qxlib/string/strings.h"
#include "resserver/session_server.h"
#include "update/curl_http_client.h"
#include "webplayer/player_page.h"

namespace {

std::mutex printLock;

void PrintLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(printLock);
    std::string out;
    for (char c : line) {
        out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    std::fprintf(stdout, "%s\n", out.c_str());
    std::fflush(stdout);
}

class TestHost : public resserver::IWebPlayerHost {
public:
    std::string page;
    std::string PlayerPage() override { return page; }
    void OnBridgeOpen(int id) override { PrintLine("open " + std::to_string(id)); }
    void OnBridgeMessage(int id, const std::string& document) override {
        PrintLine("message " + std::to_string(id) + " " + document);
    }
    void OnBridgeClosed(int id) override { PrintLine("closed " + std::to_string(id)); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr,
                     "usage: %s CACHE_DIR RESOURCE_BASE MOVIE FLASHVARS PARAMETERS TITLE [PORT]\n",
                     argv[0]);
        return 2;
    }
    qxlib::inet::socket::StartupSockets();
    update::CCurlHttpClient* http = update::CCurlHttpClient::Instance();
    if (!http || !http->Start()) {
        std::fprintf(stderr, "the HTTP client did not start\n");
        return 1;
    }
    int status = 1;
    {
        TestHost host;
        resserver::CSessionServer server;
        server.SetHost("127.0.0.1");
        // A port given: a second start on the first one's port keeps the page's origin.
        server.SetPort(argc > 7 ? std::atoi(argv[7]) : 0);
        std::string dir = argv[1];
        if (!dir.empty() && dir.back() != '/') {
            dir += '/';
        }
        server.SetLocalDirectory(qxlib::string::Utf8ToUtf16(dir).c_str());
        server.SetResourceBase(argv[2]);
        server.SetWebPlayer(&host, argv[3]);
        if (server.Open()) {
            int port = server.LocalAddress().port;
            webplayer::PlayerPageOptions options;
            options.port = port;
            options.secret = server.WebSecret();
            options.movieName = argv[3];
            options.flashVars = argv[4];
            options.gameParameters = argv[5];
            for (size_t at; (at = options.gameParameters.find("$PORT")) != std::string::npos;) {
                options.gameParameters.replace(at, 5, std::to_string(port));
            }
            options.title = argv[6];
            options.width = 640;
            options.height = 480;
            host.page = webplayer::WritePlayerPage(options);
            if (server.StartWorkThread()) {
                PrintLine("url " + resserver::WebPageUrl(port, server.WebSecret()));
                std::string line;
                while (std::getline(std::cin, line)) {
                    if (line.rfind("send ", 0) == 0 && !server.SendBridgeDocument(line.substr(5))) {
                        PrintLine("send failed");
                    }
                }
                status = 0;
            }
        }
        if (status != 0) {
            std::fprintf(stderr, "the server did not start\n");
        }
        server.Stop();
    }
    update::CCurlHttpClient::Shutdown();
    return status;
}
