#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "core/http_status.h"
#include "protocol/http_request.h"
#include "core/url.h"

namespace ZELK::Core {

class DataTaskProc;

// Downloads one URL into one file on the core's download pool (5 workers),
// continuing a partial file with a byte-range request when resuming.
//
// Only a 2xx body is written. With resume and an existing file, a HEAD
// probe decides: when the server says "Accept-Ranges: bytes" with a length
// above the local size, the client asks for "bytes=<size>-<length-1>" and
// appends; otherwise the file restarts from byte 0.
//
// Progress is reported from the transfer's own thread as the file grows (its
// first piece, each further MiB, its end), so every report comes before the
// completion callback, which runs before the future becomes ready, and none
// comes after cancel() has returned.
//
// The future of start() yields kSucceeded for a 2xx answer and kHttpFailed
// for any other status (408 for a stalled transfer); the status also goes to
// the completion callback. Transport failures, cancellation and file errors
// ("failed to open/write/close file") come as exceptions through the future.
//
// start, cancel and the setters run on the owner's thread; the object must
// outlive its running job (wait for the future or cancel first).
class HTTPFileDownload {
public:
    static constexpr int kSucceeded = 1;
    static constexpr int kHttpFailed = 0;

    HTTPFileDownload(const URL& url, const std::string& filePath, bool resume);
    // Waits for a running job to end (it would otherwise outlive the object).
    ~HTTPFileDownload();
    HTTPFileDownload(const HTTPFileDownload&) = delete;
    HTTPFileDownload& operator=(const HTTPFileDownload&) = delete;

    void setCompletionCallback(std::function<void(const HTTPFileDownload*, HTTPStatus)> callback);
    // Takes effect with the next start(); see DataTaskProc for its contract.
    void setProgressCallback(std::function<void(const HTTPFileDownload*, float)> callback);
    // Connect time-out and the stall limit, in seconds (300 and 200 unless set).
    void setTimeouts(int connectSeconds, int readSeconds);

    // Throws "failed to open file", the HEAD probe's HTTPClientException, or
    // std::logic_error when the previous job still runs.
    std::future<int> start();
    // Stops the running transfer and waits until its job has ended. A cancel
    // that comes while start() is still preparing (HEAD probe, opening the
    // file) on another thread aborts the transfer that start() goes on to
    // queue. With nothing started it only drops the held request; the next
    // start is not affected. Must not be called from a callback of this
    // download.
    void cancel();

    const URL& getURL() const { return url_; }
    const std::string& getFilePath() const { return filePath_; }

private:
    void runJob(std::shared_ptr<IHTTPRequest> request, std::shared_ptr<DataTaskProc> sink);

    const URL url_;
    const std::string filePath_;
    const bool resume_;
    int connectTimeout_ = 300;
    int readTimeout_ = 200;
    std::function<void(const HTTPFileDownload*, HTTPStatus)> completion_;
    std::shared_ptr<DataTaskProc> sink_;

    std::mutex mutex_;  // guards request_, starting_, jobRunning_ and result_
    std::condition_variable jobEnded_;
    std::shared_ptr<HTTPRequest> request_;
    bool starting_ = false;  // start() is preparing the transfer
    bool jobRunning_ = false;
    std::promise<int> result_;
};

}  // namespace ZELK::Core
