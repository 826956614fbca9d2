#include "resserver/resource_fetcher.h"

#include "qxlib/clock/clock.h"
#include "resserver/resource_prefetch.h"
#include "resserver/resource_usage.h"
#include "resserver/session_server.h"
#include "update/curl_http_client.h"

using update::CCurlHttpClient;
using update::CCurlHttpRequest;
using update::CCurlHttpResponse;

namespace resserver {

namespace {

// Fetches through CCurlHttpClient: the request carries the connection's routing data
// in its tags, and the client's dispatch on the work thread calls back into the server.
// While the work thread runs, its answers have an owner of their own in the client, which
// wakes the thread as each one arrives.
class CCurlResourceFetcher : public IResourceFetcher {
public:
    ~CCurlResourceFetcher() override { DetachWaker(); }

    bool AttachWaker(void (*wake)(void* context), void* context) override {
        DetachWaker();
        // A client made later is used unwoken: a server start never makes one.
        CCurlHttpClient* client = CCurlHttpClient::Existing();
        if (!client) {
            return false;
        }
        owner_ = client->OpenOwner(wake, context);
        // The prefetch's answers are this thread's from now on.
        ResourcePrefetch().SetWaker(wake, context);
        prefetchWoken_ = true;
        return true;
    }

    void DetachWaker() override {
        if (prefetchWoken_) {
            ResourcePrefetch().SetWaker(nullptr, nullptr);
            prefetchWoken_ = false;
        }
        if (owner_ == 0) {
            return;
        }
        if (CCurlHttpClient* client = CCurlHttpClient::Existing()) {
            client->CloseOwner(owner_);
        }
        owner_ = 0;
    }

    bool Fetch(CSessionServer* server, const tagFetchOrder& order) override {
        // A resource the prefetch is fetching already: its answer serves this order too.
        if (ResourcePrefetch().Join(server, order)) {
            return true;
        }
        CCurlHttpClient* client = CCurlHttpClient::Instance();
        if (!client) {
            return false;
        }
        auto request = std::make_unique<CCurlHttpRequest>();
        request->kind = 0;
        request->url = order.url;
        request->localPath = order.localPath;
        // No cache file can hold the path: the answer goes to the client only.
        request->saveToFile = !order.localPath.empty();
        request->tag = order.clientId;
        request->tagText = order.name;
        for (int i = 0; i < 3; ++i) {
            request->tagValues[i] = order.tags[i];
        }
        request->user = server;
        request->callback = &CCurlResourceFetcher::OnResponse;
        // Answers never go to the default owner, the user-interface thread: without a
        // waker they wait for this server's next step.
        if (owner_ == 0) {
            owner_ = client->OpenOwner(nullptr, nullptr);
        }
        request->owner = owner_;
        return client->AddRequest(std::move(request)) == 0;
    }

    void DispatchResponses() override {
        if (prefetchWoken_) {
            ResourcePrefetch().Dispatch();
        }
        SessionResourceUsage().FlushIfDue(TickCount64());
        if (owner_ == 0) {
            return;  // nothing fetched yet; owner 0's answers are not this thread's
        }
        if (CCurlHttpClient* client = CCurlHttpClient::Existing()) {
            client->DispatchResponses(owner_);
        }
    }

private:
    std::uint32_t owner_ = 0;     // this server's answers in the client; 0 before the first
    bool prefetchWoken_ = false;  // the prefetch's answers come to this work thread

    static void OnResponse(void* user, CCurlHttpResponse* response) {
        if (!user || !response || !response->request) {
            return;
        }
        CCurlHttpRequest* r = response->request;
        tagFetchOrder order;
        order.url = r->url;
        order.localPath = r->localPath;
        order.clientId = r->tag;
        order.name = r->tagText;
        for (int i = 0; i < 3; ++i) {
            order.tags[i] = r->tagValues[i];
        }
        DeliverFetchAnswer(static_cast<CSessionServer*>(user), &order, *response);
    }
};

}  // namespace

std::unique_ptr<IResourceFetcher> NewCurlResourceFetcher() {
    return std::make_unique<CCurlResourceFetcher>();
}

}  // namespace resserver
