#include "resserver/resource_fetcher.h"
#include "resserver/session_server.h"
#include "update/curl_http_client.h"

namespace resserver {

namespace {

// Fetches through CCurlHttpClient: the request carries the connection's routing data
// in its tags, and the client's dispatch on the work thread calls back into the server.
class CCurlResourceFetcher : public IResourceFetcher {
public:
    bool Fetch(CSessionServer* server, const tagFetchOrder& order) override {
        CCurlHttpClient* client = CCurlHttpClient::Instance();
        if (!client) {
            return false;
        }
        auto* request = new CCurlHttpRequest;
        request->kind = 0;
        request->url = order.url;
        request->localPath = order.localPath;
        request->tag = order.clientId;
        request->tagText = order.name;
        for (int i = 0; i < 3; ++i) {
            request->tagValues[i] = order.tags[i];
        }
        request->user = server;
        request->callback = &CCurlResourceFetcher::OnResponse;
        if (client->AddRequest(request) != 0) {
            delete request;
            return false;
        }
        return true;
    }

    void DispatchResponses() override {
        if (CCurlHttpClient* client = CCurlHttpClient::Instance()) {
            client->DispatchResponses();
        }
    }

private:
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
        tagFetchResult result;
        result.order = &order;
        result.succeeded = response->succeeded;
        result.data = reinterpret_cast<const std::uint8_t*>(response->body.data());
        result.length = static_cast<std::uint32_t>(response->body.size());
        static_cast<CSessionServer*>(user)->OnFetchDone(&result);
    }
};

}  // namespace

IResourceFetcher* CurlResourceFetcher() {
    static CCurlResourceFetcher fetcher;
    return &fetcher;
}

}  // namespace resserver
