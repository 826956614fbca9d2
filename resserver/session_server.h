#pragma once
// CSessionServer: the local resource server. Its accept thread takes game-client
// connections (CSessionClient); its work thread drives them, fetches missing files
// through the fetcher and hands each result to the connection that asked. Disconnected
// connections are kept for five minutes before they are deleted, with only their own
// object left (at most kMaxKeptConnections of them, the oldest deleted first).
// The same port serves the web player route (web_endpoint.h): the launcher registers its
// IWebPlayerHost and the movie's name, reads the secret and the addresses, and sends the
// page invoke documents through SendBridgeDocument.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qxlib/inet/server_socket.h"
#include "resserver/resource_cache.h"
#include "resserver/resource_fetcher.h"
#include "resserver/web_endpoint.h"
#include "resserver/web_player_host.h"

namespace resserver {

class CSessionClient;

class CSessionServer : public qxlib::inet::socket::CCustomServerSocket {
public:
    CSessionServer();
    ~CSessionServer() override;

    void Run() override;
    qxlib::inet::socket::CCustomServerClientSocket* CreateClient(
        qxlib::inet::socket::SocketHandle s,
        const qxlib::inet::socket::SocketAddress* peer) override;
    void ProcessClients() override;
    void CloseAllClients() override;
    bool OnListening() override;
    int MaxWaitMilliseconds() override;
    void OnThreadStart() override;
    void OnThreadStop() override;

    // Returns at once; true when an answer will follow through OnFetchDone.
    bool FetchRemote(const char* url, const char16_t* localPath, int clientId, const char* name,
                     std::uint32_t tag1, std::uint32_t tag2, std::uint32_t tag3);
    void OnFetchDone(const tagFetchResult* result);

    // Any thread; they take effect for connections created afterwards.
    void SetLocalDirectory(const char16_t* dir);
    void SetResourceBase(const char* url);
    std::u16string LocalDirectory();
    std::string ResourceBase();

    // The web player route. Any thread; the host must outlive the work thread (unset it
    // only while the server is stopped). movieName is the game movie's file name in the local
    // directory, served at /<secret>/<movieName>; without a host the page and the bridge answer
    // 404.
    void SetWebPlayer(IWebPlayerHost* host, const char* movieName);
    // Any thread. While the movie is not ready (it is still downloading), a request for it
    // waits, its connection reading nothing more, and is answered once SetMovieReady(true)
    // comes: the page is opened during the download and never gets a half-written or an
    // old movie. Ready unless set otherwise.
    void SetMovieReady(bool ready);
    bool MovieReady() const { return movieReady_.load(); }
    // The per-start secret (32 hex digits), fixed for this object; "" when the system had
    // no random bytes, and then every web request is refused.
    const std::string& WebSecret() const { return webSecret_; }
    // Any thread: queues document for every open bridge connection and wakes the work
    // thread. False (document dropped) when no bridge is open.
    bool SendBridgeDocument(const std::string& document);
    // Any thread: bridge connections open now.
    int OpenBridgeCount() const { return openBridges_.load(); }

    // Work thread, for the connections.
    WebEndpointRules WebRules();
    IWebPlayerHost* WebPlayerHost();
    void BridgeOpened(int clientId);
    void BridgeClosed(int clientId);

    // Null fetcher: no fetch is made and no answer comes (as without an HTTP client).
    void SetFetcher(IResourceFetcher* fetcher) { fetcher_ = fetcher; }
    // SetClock (of the work socket) also sets the clock of disconnect times, of the
    // five-minute keeping and of the connections' idle times: connections made afterwards
    // take the server's clock.
    CChecksumMemo& ChecksumMemo() { return memo_; }
    int PendingFetches() const { return pendingFetches_; }

    // Work thread (or after Stop): the closed connections kept, oldest first.
    int KeptCount() const { return static_cast<int>(kept_.size()); }
    CSessionClient* KeptAt(int i) const { return kept_[static_cast<std::size_t>(i)]; }
    // Tests act between the block reads of a cache answer (work thread).
    void SetCacheReadProbe(std::function<void()> probe) { cacheReadProbe_ = std::move(probe); }
    const std::function<void()>& CacheReadProbe() const { return cacheReadProbe_; }
    // Tests lower the bound to see the oldest go first.
    void SetMaxKeptConnections(int n) { maxKept_ = n; }

    static constexpr std::uint64_t kKeepDisconnected = 300000;
    // Closed connections are kept so that a late fetch result finds its connection; a peer
    // that opens and closes connections quickly must not make that list grow without end.
    static constexpr int kMaxKeptConnections = 4096;
    // The longest cache directory and resource base kept, terminator included; the server
    // and each connection keep the same, so a connection never holds less than it was given.
    static constexpr std::size_t kLocalDirectoryUnits = 260;
    static constexpr std::size_t kResourceBaseBytes = 256;

private:
    // Moves a connection that has closed to the kept list, in order of disconnect time.
    void Keep(CSessionClient* client);
    void DeleteExpiredKept();

    // The user-interface thread sets the addresses while the accept and work threads
    // read them: without the lock a reader could see a string being reallocated.
    qxlib::sync::lock::CCSLock addressLock_;
    std::u16string localDirectory_;
    std::string resourceBase_;
    std::unique_ptr<IResourceFetcher> curlFetcher_;
    IResourceFetcher* fetcher_;
    // The fetcher that wakes the work thread while it runs (work thread only).
    IResourceFetcher* wakingFetcher_ = nullptr;
    CChecksumMemo memo_;
    int pendingFetches_ = 0;
    std::deque<CSessionClient*> kept_;
    int maxKept_ = kMaxKeptConnections;
    std::function<void()> cacheReadProbe_;

    const std::string webSecret_;
    IWebPlayerHost* webHost_ = nullptr;  // under addressLock_
    std::string movieName_;              // under addressLock_
    qxlib::sync::lock::CCSLock bridgeLock_;
    std::vector<std::string> bridgeOut_;  // under bridgeLock_
    std::atomic<int> openBridges_{0};
    std::atomic<bool> movieReady_{true};
};

}  // namespace resserver
