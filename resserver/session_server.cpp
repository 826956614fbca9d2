/*
 * Drives a loopback server whose connections ask for files or act as a bridge to a web page. Each
 * pass of Run sends the queued bridge documents, steps the connections, then lets the fetcher hand
 * over finished responses. A fetch order carries the connection's id instead of a pointer, and
 * OnFetchDone looks the asker up by it. Other threads pass in settings and documents under two
 * locks or through atomics, and wake the loop when something should be handled soon.
 */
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

// fetcher_ reads curlFetcher_, so curlFetcher_ must stay declared first. SetFetcher swaps only the
// plain pointer; the curl fetcher stays owned here until destruction.
CSessionServer::CSessionServer()
    : curlFetcher_(NewCurlResourceFetcher()),
      fetcher_(curlFetcher_.get()),
      webSecret_(NewWebSecret()) {
    SetName("会话");
    if (webSecret_.empty()) {
        LogMessage(kLogError, "no random bytes for the web secret: web requests are refused");
    }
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
    std::vector<std::string> documents;
    {
        // The lock covers only the swap, so a thread queueing a document never waits for the sends
        // below.
        qxlib::sync::lock::CScopedLock hold(&bridgeLock_);
        documents.swap(bridgeOut_);
    }
    if (!documents.empty()) {
        clients_.Flush();
        for (int i = 0; i < clients_.Count(); ++i) {
            auto* client = static_cast<CSessionClient*>(clients_[i]);
            if (client->IsConnected() && client->Mode() == CSessionClient::WebMode::kBridge) {
                for (const std::string& document : documents) {
                    client->SendBridgeText(document);
                }
            }
        }
    }
    ProcessClients();
    OnStep();
    if (fetcher_) {
        fetcher_->DispatchResponses();
    }
}

int CSessionServer::MaxWaitMilliseconds() {
    // A fetcher that cannot wake this thread is looked at often while fetches run.
    bool woken = fetcher_ != nullptr && fetcher_ == wakingFetcher_;
    // Comparing the two pointers also covers a fetcher set after the thread started: it was never
    // attached, so one pending fetch gives 2 ms, none gives 20 ms.
    return pendingFetches_ > 0 && !woken ? 2 : 20;
}

void CSessionServer::OnThreadStart() {
    auto wake = [](void* context) {
        static_cast<qxlib::inet::socket::CSocketWaker*>(context)->Wake();
    };
    if (fetcher_ && fetcher_->AttachWaker(wake, &waker_)) {
        wakingFetcher_ = fetcher_;
    }
}

void CSessionServer::OnThreadStop() {
    // Detaches the fetcher that was attached, which need not be fetcher_ any more if SetFetcher
    // ran in between.
    if (wakingFetcher_) {
        wakingFetcher_->DetachWaker();
        wakingFetcher_ = nullptr;
    }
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
    clients_.Flush();
    // Runs backwards so that removing entry i cannot make the loop skip a connection that has not
    // run yet.
    for (int i = clients_.Count() - 1; i >= 0; --i) {
        auto* client = static_cast<CSessionClient*>(clients_[i]);
        client->Run();
        if (!client->IsConnected()) {
            RemoveClientAt(i);
            Keep(client);
        }
    }
    DeleteExpiredKept();
}

// Searches from the back, since a new entry usually belongs near the end. Equal times keep arrival
// order: 200 added to 100, 200, 300 lands just before 300.
void CSessionServer::Keep(CSessionClient* client) {
    client->ReleaseClosedResources();
    auto at = kept_.end();
    while (at != kept_.begin() && (*(at - 1))->DisconnectTime() > client->DisconnectTime()) {
        --at;
    }
    kept_.insert(at, client);
}

void CSessionServer::DeleteExpiredKept() {
    std::uint64_t now = Now();
    // The front is the oldest, so the loop can stop at the first entry that stays. Over the limit,
    // age does not matter; otherwise a connection closed at 1000 goes once Now() reaches 301000.
    while (!kept_.empty() && (static_cast<int>(kept_.size()) > maxKept_ ||
                              now - kept_.front()->DisconnectTime() >= kKeepDisconnected)) {
        CSessionClient* oldest = kept_.front();
        kept_.pop_front();
        DestroyClient(oldest);
    }
}

void CSessionServer::CloseAllClients() {
    CCustomServerSocket::CloseAllClients();
    // Kept connections have already left clients_, so they are destroyed here, and the list is
    // cleared to leave no pointers to them.
    for (CSessionClient* client : kept_) {
        DestroyClient(client);
    }
    kept_.clear();
}

bool CSessionServer::FetchRemote(const char* url, const char16_t* localPath, int clientId,
                                 const char* name, std::uint32_t tag1, std::uint32_t tag2,
                                 std::uint32_t tag3) {
    if (!fetcher_) {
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
    if (!fetcher_->Fetch(this, order)) {
        return false;
    }
    // Counted only once the fetcher has accepted the order; a false return therefore leaves
    // nothing for OnFetchDone to count down.
    ++pendingFetches_;
    return true;
}

void CSessionServer::OnFetchDone(const tagFetchResult* result) {
    if (!result || !result->order) {
        return;
    }
    // Lowered before the search, so a result counts as done whether or not its connection is
    // found. The test keeps the count from going negative.
    if (pendingFetches_ > 0) {
        --pendingFetches_;
    }
    const tagFetchOrder& order = *result->order;
    for (int i = clients_.Count() - 1; i >= 0; --i) {
        auto* client = static_cast<CSessionClient*>(clients_[i]);
        if (client->Id() != order.clientId) {
            continue;
        }
        // Told even when the connection has closed; only the answer itself needs an open one.
        client->FetchEnded();
        if (client->IsConnected()) {
            client->SendFileAnswer(!result->succeeded, order.localPath.c_str(), order.url.c_str(),
                                   result->data, result->length, order.name.c_str(), order.tags[0],
                                   order.tags[1], order.tags[2], 0);
        }
        return;
    }
}

void CSessionServer::SetWebPlayer(IWebPlayerHost* host, const char* movieName) {
    qxlib::sync::lock::CScopedLock hold(&addressLock_);
    webHost_ = host;
    movieName_ = movieName ? movieName : "";
}

void CSessionServer::SetMovieReady(bool ready) {
    // Stored before the wake, so the woken thread already sees the movie as ready.
    movieReady_.store(ready);
    if (ready) {
        waker_.Wake();  // the waiting requests are answered at the next step
    }
}

WebEndpointRules CSessionServer::WebRules() {
    WebEndpointRules rules;
    rules.secret = webSecret_;
    rules.port = LocalAddress().port;
    // Only movieName_ needs the lock here, as webSecret_ is const. The caller gets copies and can
    // use them without holding it.
    qxlib::sync::lock::CScopedLock hold(&addressLock_);
    rules.movieName = movieName_;
    return rules;
}

IWebPlayerHost* CSessionServer::WebPlayerHost() {
    qxlib::sync::lock::CScopedLock hold(&addressLock_);
    return webHost_;
}

bool CSessionServer::SendBridgeDocument(const std::string& document) {
    if (openBridges_.load() == 0) {
        return false;
    }
    {
        qxlib::sync::lock::CScopedLock hold(&bridgeLock_);
        bridgeOut_.push_back(document);
    }
    // Woken after the document is queued: the other way round, the work thread could find nothing
    // and go back to waiting.
    waker_.Wake();
    return true;
}

void CSessionServer::BridgeOpened(int clientId) {
    // Raised before the host is told, so a document the host sends from within OnBridgeOpen is
    // accepted. WebPlayerHost has released its lock by then, so the host may also call the
    // setters.
    ++openBridges_;
    LogMessage(kLogInfo, "bridge %d open", clientId);
    if (IWebPlayerHost* host = WebPlayerHost()) {
        host->OnBridgeOpen(clientId);
    }
}

void CSessionServer::BridgeClosed(int clientId) {
    // Lowered first, so when the last bridge closes, SendBridgeDocument called from OnBridgeClosed
    // returns false.
    --openBridges_;
    LogMessage(kLogInfo, "bridge %d closed", clientId);
    if (IWebPlayerHost* host = WebPlayerHost()) {
        host->OnBridgeClosed(clientId);
    }
}

std::u16string CSessionServer::LocalDirectory() {
    qxlib::sync::lock::CScopedLock hold(&addressLock_);
    return localDirectory_;
}

std::string CSessionServer::ResourceBase() {
    qxlib::sync::lock::CScopedLock hold(&addressLock_);
    return resourceBase_;
}

void CSessionServer::SetLocalDirectory(const char16_t* dir) {
    qxlib::sync::lock::CScopedLock hold(&addressLock_);
    localDirectory_ = dir ? dir : u"";
    // The limit of 260 includes the terminator, so 259 units fit: a path of 300 is cut to 259.
    if (localDirectory_.size() > kLocalDirectoryUnits - 1) {
        localDirectory_.resize(kLocalDirectoryUnits - 1);
    }
}

void CSessionServer::SetResourceBase(const char* url) {
    qxlib::sync::lock::CScopedLock hold(&addressLock_);
    resourceBase_ = url ? url : "";
    // Same rule in bytes: a base of 255 is kept whole, one of 256 loses its last byte.
    if (resourceBase_.size() > kResourceBaseBytes - 1) {
        resourceBase_.resize(kResourceBaseBytes - 1);
    }
}

}  // namespace resserver
