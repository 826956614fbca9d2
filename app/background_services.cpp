/*
 * Forwards the application's calls to the process-wide HTTP client, downloader, file service and
 * checksum code, and keeps no state of its own. The HTTP client may be absent, so its pointer is
 * tested before each use, while the downloader's instance is used directly. Requests and downloads
 * are queued on their service, and their completion callbacks run later, when DispatchAnswers is
 * called.
 */
#include "app/background_services.h"

#include <utility>

#include "resserver/file_service.h"
#include "update/resource_checksum.h"

using update::CContinueDownloadClient;
using update::CCurlHttpClient;
using update::CCurlHttpRequest;
using update::DownloadCompletion;

namespace app {

namespace {
// The refusal AddRequest reports when there is no client at all.
constexpr int kNoClient = -1;
}  // namespace

void ProcessServices::SetExtensionList(const char16_t* list) {
    update::SetExtensionList(list);
}

void ProcessServices::StartHttpClient() {
    if (CCurlHttpClient* client = CCurlHttpClient::Instance()) {
        (void)client->Start();  // a client that cannot start refuses its requests
    }
}

void ProcessServices::StartDownloader() {
    (void)CContinueDownloadClient::Instance()->StartWorker();  // false: already running
}

// Without a client the request is destroyed along with this parameter and -1 comes back, so the
// caller sees a non-zero refusal just as when a client does not queue it.
int ProcessServices::AddRequest(std::unique_ptr<CCurlHttpRequest> request) {
    CCurlHttpClient* client = CCurlHttpClient::Instance();
    return client != nullptr ? client->AddRequest(std::move(request)) : kNoClient;
}

bool ProcessServices::AddDownload(const char* address, const char* target,
                                  DownloadCompletion completion, int32_t number,
                                  const update::tagDownloadRetryLimit* limit) {
    return CContinueDownloadClient::Instance()->AddDownload(address, target, completion, number,
                                                            nullptr, limit);
}

void ProcessServices::SetResourceBase(const char* base) {
    resserver::CFileService::Instance()->SetResourceBase(base);
}

// HTTP answers run before finished downloads, and a missing HTTP client does not hold the
// downloads back.
void ProcessServices::DispatchAnswers() {
    if (CCurlHttpClient* client = CCurlHttpClient::Instance()) {
        client->DispatchResponses();
    }
    CContinueDownloadClient::Instance()->DispatchCompleted();
}

void ProcessServices::StopFileService() {
    resserver::Shutdown();
}

void ProcessServices::StopHttpClient() {
    CCurlHttpClient::Shutdown();
}

void ProcessServices::StopDownloader() {
    CContinueDownloadClient::Destroy();
}

}  // namespace app
