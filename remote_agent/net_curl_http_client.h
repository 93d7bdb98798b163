#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/http_header.h"
#include "core/http_status.h"
#include "core/singleton.h"
#include "protocol/http_client.h"
#include "protocol/http_request.h"
#include "protocol/http_response.h"

typedef void CURL;
typedef void CURLM;
struct curl_slist;

namespace ZELK::Core {

// One libcurl easy handle prepared for one request: method, time-outs
// (connect, and connect + read for the whole transfer), URL, headers, body,
// HTTP version, and peer and host-name verification against the settings'
// CA bundle (or the system's). Collects the response's header text.
// Used by one thread at a time.
class CURLRequestContext {
public:
    // Throws std::runtime_error("[CURLRequestContext] curl handle init error.")
    // when no handle can be made.
    CURLRequestContext(std::shared_ptr<IHTTPRequest> request, const HTTPClientSettings& settings);
    virtual ~CURLRequestContext();
    CURLRequestContext(const CURLRequestContext&) = delete;
    CURLRequestContext& operator=(const CURLRequestContext&) = delete;

    CURL* getHandle() const { return handle_; }
    const std::shared_ptr<IHTTPRequest>& getRequest() const { return request_; }
    // Parses the header text received so far into a new header set.
    void parseResponseHeaders();
    std::shared_ptr<HTTPHeader> getHeaders() const { return headers_; }
    const std::string& getHeaderText() const { return headerText_; }

protected:
    bool headersParsed_ = false;

private:
    CURL* handle_ = nullptr;
    std::string headerText_;
    std::shared_ptr<IHTTPRequest> request_;
    std::shared_ptr<HTTPHeader> headers_;
    std::vector<char> bodyCopy_;  // libcurl's post fields point into it
    curl_slist* headerList_ = nullptr;
};

// A request context whose body goes to a delegate, held weakly: a delegate
// that is gone turns the transfer into one whose data is dropped.
class CURLHTTPDownloadContext : public CURLRequestContext {
public:
    CURLHTTPDownloadContext(const std::shared_ptr<IHTTPRequest>& request, std::weak_ptr<HTTPDataTaskDelegate> delegate,
                            const HTTPClientSettings& settings);
    ~CURLHTTPDownloadContext() override;

    void onWrite(const char* data, size_t size, size_t count);
    int onProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow);

private:
    std::weak_ptr<HTTPDataTaskDelegate> delegate_;
};

// Runs queued downloads one after the other on one worker thread over one
// libcurl multi handle. enqueue() may be called from any thread; the
// delegate is called on the worker. Destruction finishes the download in
// progress; downloads still queued report a broken promise. When a
// delegate's callback held the last owner, destruction runs on the worker
// itself, which then finishes that download on its own.
class CURLMultiHandleProcessor {
public:
    // Throws std::runtime_error("Failed to initialize curl multi handle").
    CURLMultiHandleProcessor();
    virtual ~CURLMultiHandleProcessor();
    CURLMultiHandleProcessor(const CURLMultiHandleProcessor&) = delete;
    CURLMultiHandleProcessor& operator=(const CURLMultiHandleProcessor&) = delete;

    std::future<HTTPStatus> enqueue(std::shared_ptr<CURLRequestContext> context);

private:
    struct Task {
        std::shared_ptr<CURLRequestContext> context;
        std::shared_ptr<std::promise<HTTPStatus>> result;
    };
    // What the worker uses; shared with it, as it may outlive the processor.
    struct State {
        ~State();
        CURLM* multi = nullptr;
        std::mutex mutex;  // guards queue
        std::condition_variable wakeUp;
        std::deque<Task> queue;
        std::atomic<bool> running{true};
    };
    static void run(State& state);
    static void perform(CURLM* multi, Task& task);

    std::shared_ptr<State> state_;
    std::thread worker_;
};

// The remote launch agent's HTTP client over libcurl. request() runs on the
// caller's thread with its own easy handle, so any number of threads may
// call it; downloads run on the processor's worker. Response bodies of
// request() above options.maxResponseBytes are refused: the transfer stops
// and fails with libcurl's write error.
class CURLHTTPClient {
public:
    struct Options : HTTPClientSettings {
        std::size_t maxResponseBytes = 4u << 20;
    };

    // Throws std::runtime_error with libcurl's text when the process-wide
    // libcurl set-up failed, or the processor's error.
    explicit CURLHTTPClient(Options options);
    ~CURLHTTPClient();

    // HTTPClientException ("Network Error! CURL Code: <n>", codes 1..6) on a
    // transport failure; a time-out is a response with status 408.
    std::shared_ptr<IHTTPResponse> request(const std::shared_ptr<IHTTPRequest>& request);
    std::future<std::shared_ptr<IHTTPResponse>> requestAsync(std::shared_ptr<IHTTPRequest> request);
    // std::runtime_error("[CURLMultiHandleProcessor] Download failed with
    // error code <n>") on any libcurl failure, time-out and abort included.
    HTTPStatus download(const std::shared_ptr<IHTTPRequest>& request, std::weak_ptr<HTTPDataTaskDelegate> delegate);
    std::future<HTTPStatus> downloadAsync(std::shared_ptr<IHTTPRequest> request,
                                          std::weak_ptr<HTTPDataTaskDelegate> delegate);

    const Options& options() const { return options_; }

private:
    const Options options_;
    std::unique_ptr<CURLMultiHandleProcessor> processor_;
};

}  // namespace ZELK::Core

namespace ZELK::Core::RemoteAgent {

// The remote launch agent's process-wide HTTP client: a facade that hands
// every call unchanged to its CURLHTTPClient, made from the settings' CA
// bundle. It lives in its own namespace because the launcher programs'
// ZELK::Core::HTTPClient, which performs transfers itself, shares this
// build. Thread-safe.
class HTTPClient : public IHTTPClient<HTTPClient>, public Singleton<HTTPClient> {
public:
    explicit HTTPClient(CURLHTTPClient::Options options);
    ~HTTPClient() override;

    std::shared_ptr<IHTTPResponse> request(std::shared_ptr<IHTTPRequest> request) override;
    std::future<std::shared_ptr<IHTTPResponse>> requestAsync(std::shared_ptr<IHTTPRequest> request) override;
    HTTPStatus download(std::shared_ptr<IHTTPRequest> request, std::weak_ptr<HTTPDataTaskDelegate> delegate) override;
    std::future<HTTPStatus> downloadAsync(std::shared_ptr<IHTTPRequest> request,
                                          std::weak_ptr<HTTPDataTaskDelegate> delegate) override;

private:
    friend class Singleton<HTTPClient>;
    HTTPClient();  // from Settings::instance()

    std::unique_ptr<CURLHTTPClient> client_;
};

}  // namespace ZELK::Core::RemoteAgent
