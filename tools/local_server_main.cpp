// local_server: the product's local resource server on its own, for tests that drive a
// game client from outside (the web player harness plays its movie against it).
//   local_server CACHE_DIR RESOURCE_BASE
// Binds 127.0.0.1 on a port of the system's choosing, prints "port N" and serves, with
// the product's HTTP client as its fetcher, until its standard input closes.
#include <cstdio>
#include <string>

#include "qxlib/inet/socket_system.h"
#include "qxlib/string/strings.h"
#include "resserver/session_server.h"
#include "update/curl_http_client.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CACHE_DIR RESOURCE_BASE\n", argv[0]);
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
        resserver::CSessionServer server;
        server.SetHost("127.0.0.1");
        server.SetPort(0);
        std::string dir = argv[1];
        if (!dir.empty() && dir.back() != '/') {
            dir += '/';
        }
        server.SetLocalDirectory(qxlib::string::Utf8ToUtf16(dir).c_str());
        server.SetResourceBase(argv[2]);
        if (server.Open() && server.StartWorkThread()) {
            std::printf("port %d\n", server.LocalAddress().port);
            std::fflush(stdout);
            // Serves until whoever started it closes the pipe (or ends).
            while (std::getchar() != EOF) {
            }
            status = 0;
        } else {
            std::fprintf(stderr, "the server did not start\n");
        }
        server.Stop();
    }
    update::CCurlHttpClient::Shutdown();
    return status;
}
