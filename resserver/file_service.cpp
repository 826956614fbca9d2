/*
 * Keeps one server and one CFileService facade in globals, and ties their life to the socket
 * system's. Start creates the server, starts the socket system once and binds a port. The setters
 * and queries pass straight to that server. Before the first Start a setter drops its value
 * silently and a query gives false, zero or an empty string, so configuration has to follow Start.
 * Shutdown undoes all of it, after which a new Start begins with a fresh server.
 */
#include "resserver/file_service.h"

#include "qxlib/inet/socket_system.h"
#include "qxlib/log/log.h"
#include "resserver/resource_prefetch.h"
#include "resserver/resource_usage.h"
#include "update/file_replace.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"

using update::ReplaceFileContents;
using update::ResourceDictionary;
using update::SetExtensionList;

namespace resserver {

namespace {

CFileService* g_service = nullptr;
CSessionServer* g_server = nullptr;
bool g_socketsStarted = false;

}  // namespace

CFileService* CFileService::Instance() {
    if (!g_service) {
        g_service = new CFileService;
    }
    return g_service;
}

CSessionServer* CFileService::Server() const {
    return g_server;
}

int CFileService::Start(int firstPort) {
    // The server outlives a failed Start: after -1 or -2 the next call reuses it and whatever was
    // set on it.
    if (!g_server) {
        g_server = new CSessionServer;
    }
    // Remembered apart from the server, so that retries after -2 do not start the socket system
    // again and Shutdown's single cleanup matches it.
    if (!g_socketsStarted) {
        if (qxlib::inet::socket::StartupSockets() != 0) {
            return -1;
        }
        g_socketsStarted = true;
    }
    if (!g_server->IsStopped()) {
        // Already serving: the port it is bound to, not a guess.
        return g_server->LocalAddress().port;
    }
    g_server->SetHost("localhost");
    g_server->SetName("FileSrv");
    // Port 0 would bind a port of the system's choosing and ports past 65535 wrap: only
    // ports that can be reported to the game client are tried.
    long long last = static_cast<long long>(firstPort) + kPortRange - 1;
    int from = firstPort < kLowestPort ? kLowestPort : firstPort;
    int to = last > kHighestPort ? kHighestPort : static_cast<int>(last);
    for (int port = from; port <= to; ++port) {
        g_server->SetPort(port);
        if (g_server->Open()) {
            LogMessage(kLogInfo, "bind port %d", port);
            return port;
        }
        g_server->Stop();
    }
    return -2;
}

void CFileService::SetLocalDirectory(const char16_t* dir) {
    if (g_server) {
        g_server->SetLocalDirectory(dir);
    }
}

void CFileService::SetResourceBase(const char* url) {
    if (g_server) {
        g_server->SetResourceBase(url);
    }
}

bool CFileService::StartWorkThread() {
    return g_server ? g_server->StartWorkThread() : false;
}

void CFileService::SetWebPlayer(IWebPlayerHost* host, const char* movieName) {
    if (g_server) {
        g_server->SetWebPlayer(host, movieName);
    }
}

void CFileService::SetMovieReady(bool ready) {
    if (g_server) {
        g_server->SetMovieReady(ready);
    }
}

std::string CFileService::WebSecret() const {
    return g_server && !g_server->IsStopped() ? g_server->WebSecret() : std::string();
}

std::string CFileService::WebPageUrl() const {
    // A non-empty secret comes only from an existing server that is not stopped, which is why
    // g_server is used below without a check of its own.
    std::string secret = WebSecret();
    return secret.empty() ? std::string()
                          : resserver::WebPageUrl(g_server->LocalAddress().port, secret);
}

bool CFileService::SendBridgeDocument(const std::string& document) {
    return g_server ? g_server->SendBridgeDocument(document) : false;
}

int CFileService::OpenBridgeCount() const {
    return g_server ? g_server->OpenBridgeCount() : 0;
}

bool WriteWholeFile(const char16_t* path, const void* data, int length) {
    return ReplaceFileContents(path, data, length);
}

void Shutdown() {
    // Its joined requests name the server.
    ResourcePrefetch().Stop();
    if (g_server) {
        g_server->Stop();
        delete g_server;
        g_server = nullptr;
    }
    // Flushed once the server is gone, so usage noted up to its end is included, and before Reset.
    SessionResourceUsage().Flush();
    SessionResourceUsage().Reset();
    if (g_socketsStarted) {
        qxlib::inet::socket::CleanupSockets();
        g_socketsStarted = false;
    }
    // Pointers that Instance returned earlier dangle from here on; callers must ask for the facade
    // again.
    delete g_service;
    g_service = nullptr;
    SetExtensionList(nullptr);
    ResourceDictionary::Destroy();
}

}  // namespace resserver
