#include "resserver/session_server.h"

#include "qxlib/log/log.h"
#include "resserver/session_client.h"

namespace resserver {

using qxlib::inet::socket::CCustomServerClientSocket;
using qxlib::inet::socket::SocketAddress;
using qxlib::inet::socket::SocketHandle;

namespace {
// Process-wide: connection ids stay unique across server objects.
int g_nextClientId = 1;
}  // namespace

CSessionServer::CSessionServer() : m_fetcher(CurlResourceFetcher()) {
    SetName("会话");
}

CSessionServer::~CSessionServer() {
    // Stopped here, while the connections can still reach this server's parts.
    Stop();
}

bool CSessionServer::OnListening() {
    // Only processes of this machine may talk to the cache: refuse any other address
    // that "localhost" might resolve to.
    const auto* b = reinterpret_cast<const unsigned char*>(&LocalAddress().address);
    if (b[0] != 127) {
        LogMessage(kLogError, "%s refuses to listen on %d.%d.%d.%d: not a loopback address", Name(),
                   b[0], b[1], b[2], b[3]);
        return false;
    }
    return true;
}

void CSessionServer::Run() {
    ProcessClients();
    OnStep();
    if (m_fetcher) {
        m_fetcher->DispatchResponses();
    }
}

int CSessionServer::MaxWaitMilliseconds() {
    // The HTTP client cannot wake this thread, so look at it often while fetches run.
    return m_pendingFetches > 0 ? 2 : 20;
}

CCustomServerClientSocket* CSessionServer::CreateClient(SocketHandle s, const SocketAddress* peer) {
    auto* client = new CSessionClient(this, s, peer);
    client->SetId(g_nextClientId++);
    std::string base = ResourceBase();
    std::u16string dir = LocalDirectory();
    if (!base.empty()) {
        client->SetResourceBase(base.c_str());
    }
    if (!dir.empty()) {
        client->SetLocalDirectory(dir.c_str());
    }
    return client;
}

void CSessionServer::ProcessClients() {
    m_clients.Flush();
    for (int i = m_clients.Count() - 1; i >= 0; --i) {
        auto* client = static_cast<CSessionClient*>(m_clients[i]);
        client->Run();
        if (!client->IsConnected()) {
            RemoveClientAt(i);
            Keep(client);
        }
    }
    DeleteExpiredKept();
}

void CSessionServer::Keep(CSessionClient* client) {
    client->ReleaseClosedResources();
    auto at = m_kept.end();
    while (at != m_kept.begin() && (*(at - 1))->DisconnectTime() > client->DisconnectTime()) {
        --at;
    }
    m_kept.insert(at, client);
}

void CSessionServer::DeleteExpiredKept() {
    std::uint64_t now = Now();
    while (!m_kept.empty() && (static_cast<int>(m_kept.size()) > m_maxKept ||
                               now - m_kept.front()->DisconnectTime() >= kKeepDisconnected)) {
        CSessionClient* oldest = m_kept.front();
        m_kept.pop_front();
        DestroyClient(oldest);
    }
}

void CSessionServer::CloseAllClients() {
    CCustomServerSocket::CloseAllClients();
    for (CSessionClient* client : m_kept) {
        DestroyClient(client);
    }
    m_kept.clear();
}

bool CSessionServer::FetchRemote(const char* url, const char16_t* localPath, int clientId,
                                 const char* name, std::uint32_t tag1, std::uint32_t tag2,
                                 std::uint32_t tag3) {
    if (!m_fetcher) {
        return false;
    }
    tagFetchOrder order;
    order.url = url;
    order.localPath = localPath;
    order.clientId = clientId;
    order.name = name;
    order.tags[0] = tag1;
    order.tags[1] = tag2;
    order.tags[2] = tag3;
    if (!m_fetcher->Fetch(this, order)) {
        return false;
    }
    ++m_pendingFetches;
    return true;
}

void CSessionServer::OnFetchDone(const tagFetchResult* result) {
    if (!result || !result->order) {
        return;
    }
    if (m_pendingFetches > 0) {
        --m_pendingFetches;
    }
    const tagFetchOrder& order = *result->order;
    for (int i = m_clients.Count() - 1; i >= 0; --i) {
        auto* client = static_cast<CSessionClient*>(m_clients[i]);
        if (client->Id() != order.clientId) {
            continue;
        }
        client->FetchEnded();
        if (client->IsConnected()) {
            client->SendFileAnswer(!result->succeeded, order.localPath.c_str(), order.url.c_str(),
                                   result->data, result->length, order.name.c_str(), order.tags[0],
                                   order.tags[1], order.tags[2], 0);
        }
        return;
    }
}

std::u16string CSessionServer::LocalDirectory() {
    qxlib::sync::lock::CScopedLock hold(&m_addressLock);
    return m_localDirectory;
}

std::string CSessionServer::ResourceBase() {
    qxlib::sync::lock::CScopedLock hold(&m_addressLock);
    return m_resourceBase;
}

void CSessionServer::SetLocalDirectory(const char16_t* dir) {
    qxlib::sync::lock::CScopedLock hold(&m_addressLock);
    m_localDirectory = dir ? dir : u"";
    if (m_localDirectory.size() > kLocalDirectoryUnits - 1) {
        m_localDirectory.resize(kLocalDirectoryUnits - 1);
    }
}

void CSessionServer::SetResourceBase(const char* url) {
    qxlib::sync::lock::CScopedLock hold(&m_addressLock);
    m_resourceBase = url ? url : "";
    if (m_resourceBase.size() > kResourceBaseBytes - 1) {
        m_resourceBase.resize(kResourceBaseBytes - 1);
    }
}

}  // namespace resserver
