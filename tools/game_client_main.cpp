// game_client: fetches files through a running local resource server, as the game
// movie would, and prints one line per answer (optionally saving the bytes).
//   game_client PORT [--dir DIR --base URL] [--out FOLDER] PATH...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qxlib/inet/socket_system.h"
#include "tools/game_client.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT [--dir DIR --base URL] [--out FOLDER] PATH...\n",
                     argv[0]);
        return 2;
    }
    int port = std::atoi(argv[1]);
    std::string dir, base, out;
    std::vector<std::string> paths;
    // Options may stand before, between or after the paths and apply to all of them, because
    // nothing is fetched until the whole line is read. An option in last place, with no value
    // after it, is taken as a path.
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) {
            dir = argv[++i];
        } else if (!std::strcmp(argv[i], "--base") && i + 1 < argc) {
            base = argv[++i];
        } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = argv[++i];
        } else {
            paths.push_back(argv[i]);
        }
    }
    qxlib::inet::socket::StartupSockets();
    gameclient::CGameClient client;
    if (!client.Connect(port) || !client.Open()) {
        std::fprintf(stderr, "no resource server on 127.0.0.1:%d\n", port);
        return 1;
    }
    // One of the two is enough; the other is then sent as an empty string. No reply is awaited,
    // and the command goes out ahead of the file requests.
    if (!dir.empty() || !base.empty()) {
        client.SetAddresses(dir, base);
    }
    int failures = 0;
    for (const std::string& path : paths) {
        gameclient::FileAnswer a;
        // No answer within 60 seconds, or a lost connection, ends the run, while an answer marked
        // failed is only counted and the next path is tried.
        if (!client.Fetch(path, &a, 60000)) {
            std::fprintf(stderr, "%s: no answer\n", path.c_str());
            return 1;
        }
        if (a.failed) {
            std::printf("%s failed %s\n", path.c_str(), a.url.c_str());
            ++failures;
            continue;
        }
        std::printf("%s %u bytes\n", path.c_str(), a.length);
        if (!out.empty()) {
            // Keeps what follows the last slash: "a/b/logo.swf" is saved as "logo.swf". Without a
            // slash, npos + 1 is 0 and the whole path is used. Paths that end in the same name
            // overwrite one another.
            std::string file = out + "/" + path.substr(path.find_last_of('/') + 1);
            if (FILE* f = std::fopen(file.c_str(), "wb")) {
                std::fwrite(a.data.data(), 1, a.data.size(), f);
                std::fclose(f);
            }
        }
    }
    return failures ? 1 : 0;
}
