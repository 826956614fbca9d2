#pragma once
// The process-wide background services that the application starts and stops at fixed
// points: the HTTP client, the resumable downloader, the local resource server's file
// service and the checksum extension list. Behind one interface so that tests can
// record the order; ProcessServices drives the real ones. UI thread, except where a
// method says otherwise.
#include <cstdint>
#include <memory>

#include "update/continue_download_client.h"
#include "update/curl_http_client.h"

namespace app {

class IBackgroundServices {
public:
    virtual ~IBackgroundServices() = default;
    virtual void SetExtensionList(const char16_t* list) = 0;
    // Creates the HTTP client and starts its transfer and file-writer threads.
    virtual void StartHttpClient() = 0;
    // Creates the downloader and starts its worker thread.
    virtual void StartDownloader() = 0;
    // Takes the request: 0 when the client queued it; otherwise non-zero, and the
    // request is gone. Any thread.
    virtual int AddRequest(std::unique_ptr<update::CCurlHttpRequest> request) = 0;
    // limit: null to retry a failed download for ever (see tagDownloadRetryLimit).
    virtual bool AddDownload(const char* address, const char* target,
                             update::DownloadCompletion completion, int32_t number,
                             const update::tagDownloadRetryLimit* limit) = 0;
    virtual void SetResourceBase(const char* base) = 0;
    // Runs the HTTP client's and the downloader's completed callbacks on this thread.
    virtual void DispatchAnswers() = 0;
    virtual void StopFileService() = 0;
    virtual void StopHttpClient() = 0;
    // Stops the worker and destroys the downloader, waiting for the worker to end.
    virtual void StopDownloader() = 0;
};

class ProcessServices : public IBackgroundServices {
public:
    void SetExtensionList(const char16_t* list) override;
    void StartHttpClient() override;
    void StartDownloader() override;
    int AddRequest(std::unique_ptr<update::CCurlHttpRequest> request) override;
    bool AddDownload(const char* address, const char* target, update::DownloadCompletion completion,
                     int32_t number, const update::tagDownloadRetryLimit* limit) override;
    void SetResourceBase(const char* base) override;
    void DispatchAnswers() override;
    void StopFileService() override;
    void StopHttpClient() override;
    void StopDownloader() override;
};

}  // namespace app
