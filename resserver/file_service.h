#pragma once
// CFileService: the application's handle on the local resource server. The user-
// interface thread starts the server on the first free port of a range, gives it the
// cache directory and the content server's base, starts its work thread and shuts the
// whole service down at exit.
#include <cstdint>
#include <string>

#include "resserver/session_server.h"

namespace resserver {

class CFileService {
public:
    static CFileService* Instance();

    // The bound port; -1 when sockets cannot be started; -2 when none of the 200 ports
    // from firstPort on could be bound. Only ports 1 to 65535 of that range are tried.
    int Start(int firstPort);
    void SetLocalDirectory(const char16_t* dir);
    void SetResourceBase(const char* url);
    bool StartWorkThread();

    // The web player route on the same port (web_endpoint.h, web_player_host.h). After
    // Start: register the page's host and the movie's file name, put WebPageUrl in the
    // browser and the socket endpoint's address (WebSocketUrl with kWebSocketEndpoint)
    // in the page's socketProxy. Any thread. The host must outlive the service's work
    // thread (Shutdown ends it).
    void SetWebPlayer(IWebPlayerHost* host, const char* movieName);
    // CSessionServer::SetMovieReady: false while the movie downloads, so that its request
    // waits. Any thread, after Start.
    void SetMovieReady(bool ready);
    // The per-start secret; "" before Start or when the system gave no random bytes.
    std::string WebSecret() const;
    // http://127.0.0.1:<port>/<secret>/player.html; "" when there is none to give.
    std::string WebPageUrl() const;
    // Queues an invoke document for the page's bridge; false when no bridge is open.
    bool SendBridgeDocument(const std::string& document);
    int OpenBridgeCount() const;

    // The server, or null before the first Start.
    CSessionServer* Server() const;

    static constexpr int kPortRange = 200;
    static constexpr int kLowestPort = 1;
    static constexpr int kHighestPort = 65535;
};

// Replaces path's contents with length bytes (through a temporary file, so a failed
// write leaves the old file); false when any step fails.
bool WriteWholeFile(const char16_t* path, const void* data, int length);

// Stops and deletes the server, the facade and the resource dictionary.
void Shutdown();

}  // namespace resserver
