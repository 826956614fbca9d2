#include "resserver/file_service.h"

#include "qxlib/inet/socket_system.h"
#include "qxlib/log/log.h"
#include "qxlib/stream/stream.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"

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
    if (!g_server) {
        g_server = new CSessionServer;
    }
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
    for (int port = firstPort; port < firstPort + kPortRange; ++port) {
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

bool WriteWholeFile(const char16_t* path, const void* data, int length) {
    qxlib::stream::CFileStream file(path, 0x1002);
    if (!file.IsValid()) {
        return false;
    }
    file.Seek(0, 0);
    file.Write(data, length);
    return true;
}

void Shutdown() {
    if (g_server) {
        g_server->Stop();
        delete g_server;
        g_server = nullptr;
    }
    if (g_socketsStarted) {
        qxlib::inet::socket::CleanupSockets();
        g_socketsStarted = false;
    }
    delete g_service;
    g_service = nullptr;
    SetExtensionList(nullptr);
    ResourceDictionary::Destroy();
}

}  // namespace resserver
