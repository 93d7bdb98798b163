/*
 * Implements libcurl-based HTTP transport along two paths. request() builds a CURLRequestContext
 * on the caller's thread, swaps in a capped body sink and runs curl_easy_perform. download() wraps
 * a CURLHTTPDownloadContext and hands it to CURLMultiHandleProcessor, whose single worker drives a
 * multi handle and fulfils one promise per task. The contexts set every easy-handle option at
 * construction, gather raw header text as it arrives, and parse it into an HTTPHeader on demand.
 * libcurl's global init runs lazily through curlGlobal() before the first client, and
 * RemoteAgent::HTTPClient fills the options from Settings and forwards every call.
 */
#include "remote_agent/net_curl_http_client.h"

#include <curl/curl.h>

#include <stdexcept>
#include <utility>

#include "core/settings.h"
#include "core/thread_join.h"
#include "protocol/curl_body_sink.h"
#include "remote_agent/net_file_logger.h"

namespace ZELK::Core {

namespace {

// libcurl's global state, set up once before the first client and released
// at exit; its result decides whether a client can be made.
struct CurlGlobal {
    // Runs exactly once because curlGlobal() holds the only instance as a function-local static,
    // whose construction C++ serialises across threads.
    CURLcode result = curl_global_init(CURL_GLOBAL_ALL);
    ~CurlGlobal() {
        // Cleanup pairs only a successful init; a failed init leaves nothing to release.
        if (result == CURLE_OK) curl_global_cleanup();
    }
};
// CURLHTTPClient's constructor calls this before any easy or multi handle exists, so global init
// always comes first.
const CurlGlobal& curlGlobal() {
    static const CurlGlobal instance;
    return instance;
}

// Returning size * count tells libcurl every byte was taken, so with a null context or a gone
// delegate the data is dropped but the transfer goes on; any other value would abort it with a
// write error.
size_t writeToDelegate(char* data, size_t size, size_t count, void* userData) {
    if (userData != nullptr) static_cast<CURLHTTPDownloadContext*>(userData)->onWrite(data, size, count);
    return size * count;
}

// A non-zero return from the delegate makes libcurl abort the transfer, which perform() then
// reports as a download failure; the curl_off_t counts are widened to double for the delegate.
int progressToDelegate(void* userData, curl_off_t totalDown, curl_off_t down, curl_off_t totalUp, curl_off_t up) {
    if (userData == nullptr) return 0;
    return static_cast<CURLHTTPDownloadContext*>(userData)->onProgress(
        static_cast<double>(totalDown), static_cast<double>(down), static_cast<double>(totalUp), static_cast<double>(up));
}

// HTTPVersion::None and any unlisted value map to CURL_HTTP_VERSION_NONE, leaving the choice to
// libcurl.
long curlVersion(HTTPVersion version) {
    switch (version) {
        case HTTPVersion::Http10: return CURL_HTTP_VERSION_1_0;
        case HTTPVersion::Http11: return CURL_HTTP_VERSION_1_1;
        case HTTPVersion::Http2: return CURL_HTTP_VERSION_2_0;
        default: return CURL_HTTP_VERSION_NONE;
    }
}

// Reads the version libcurl actually used; all three HTTP/2 constants collapse to Http2, and
// anything else, including the 0 left by a failed query, gives None.
HTTPVersion answeredVersion(CURL* handle) {
    long version = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
    switch (version) {
        case CURL_HTTP_VERSION_1_0: return HTTPVersion::Http10;
        case CURL_HTTP_VERSION_1_1: return HTTPVersion::Http11;
        case CURL_HTTP_VERSION_2_0: case CURL_HTTP_VERSION_2TLS: case CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE:
            return HTTPVersion::Http2;
        default: return HTTPVersion::None;
    }
}

// Gives 0 when no status line was received, because code starts at 0.
int responseCode(CURL* handle) {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return static_cast<int>(code);
}

}  // namespace

CURLRequestContext::CURLRequestContext(std::shared_ptr<IHTTPRequest> request, const HTTPClientSettings& settings)
    : handle_(curl_easy_init()), request_(std::move(request)) {
    if (handle_ == nullptr) throw std::runtime_error("[CURLRequestContext] curl handle init error.");
    CURL* h = handle_;
    curl_easy_setopt(h, CURLOPT_CRLF, 1L);
    // Header lines pile up in headerText_ as they arrive; parseResponseHeaders later turns that
    // text into headers_.
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Protocol::appendCurlText);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerText_);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, methodText(request_->getMethod()));
    // HEAD also needs NOBODY, otherwise libcurl would wait for a body the server never sends.
    if (request_->getMethod() == HTTPMethod::Head) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request_->getConnectTimeout()));
    // The whole-transfer limit is connect plus read, in libcurl's seconds: a connect time-out of
    // 10 and a read time-out of 30 give 40.
    curl_easy_setopt(h, CURLOPT_TIMEOUT,
                     static_cast<long>(request_->getConnectTimeout()) + request_->getReadTimeout());
    const std::string url = request_->getURL().toEncodedString();
    // libcurl copies string options such as the URL, so the local string may end after this call.
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    for (const auto& [name, value] : request_->getHeader()) {
        // Each header becomes one "name: value" line; the list is kept in headerList_ because
        // libcurl uses it without copying for as long as the handle sends.
        curl_slist* grown = curl_slist_append(headerList_, (name + ": " + value).c_str());
        if (grown == nullptr) throw std::runtime_error("[CURLRequestContext] curl handle init error.");
        headerList_ = grown;
    }
    if (headerList_ != nullptr) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList_);
    // libcurl does not copy POSTFIELDS, so the body lives in bodyCopy_ as long as the handle; an
    // empty body sets no fields.
    const std::string body = request_->getBody();
    if (!body.empty()) {
        bodyCopy_.assign(body.begin(), body.end());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(bodyCopy_.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, bodyCopy_.data());
    }
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, curlVersion(request_->getVersion()));
    // Verification stays on; the CA bundle is a setting so a deployment or
    // a test can trust its own authority.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 makes libcurl require the certificate's name to match the host.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty setting leaves libcurl's default CA store in use.
    if (!settings.caBundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.caBundle.c_str());
    // Time-outs must not use signals: requests run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

CURLRequestContext::~CURLRequestContext() {
    if (headerList_ != nullptr) curl_slist_free_all(headerList_);
    curl_easy_cleanup(handle_);
}

// Each call replaces headers_ with a fresh parse of all text gathered so far; headersParsed_ lets
// the download path send onResponse only once.
void CURLRequestContext::parseResponseHeaders() {
    headersParsed_ = true;
    headers_ = std::make_shared<HTTPHeader>(parseHeaderText(headerText_));
}

CURLHTTPDownloadContext::CURLHTTPDownloadContext(const std::shared_ptr<IHTTPRequest>& request,
                                                 std::weak_ptr<HTTPDataTaskDelegate> delegate,
                                                 const HTTPClientSettings& settings)
    : CURLRequestContext(request, settings), delegate_(std::move(delegate)) {
    // The write and progress callbacks get this object as their pointer, so it must outlive the
    // transfer; the shared_ptr held by the processor's task keeps it alive.
    CURL* h = getHandle();
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeToDelegate);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    // With NOPROGRESS left at its default libcurl would never call the transfer-info callback.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progressToDelegate);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
}

CURLHTTPDownloadContext::~CURLHTTPDownloadContext() = default;

void CURLHTTPDownloadContext::onWrite(const char* data, size_t size, size_t count) {
    std::shared_ptr<HTTPDataTaskDelegate> delegate = delegate_.lock();
    if (!delegate) return;
    // Headers are parsed at the first body chunk, when all response headers have arrived; a
    // response with no body never triggers onResponse.
    if (!headersParsed_) {
        parseResponseHeaders();
        delegate->onResponse(*getHeaders());
    }
    delegate->onData(data, size, count);
}

int CURLHTTPDownloadContext::onProgress(double downloadTotal, double downloadNow, double uploadTotal,
                                        double uploadNow) {
    // A delegate that is gone returns 0, letting the transfer continue.
    std::shared_ptr<HTTPDataTaskDelegate> delegate = delegate_.lock();
    if (!delegate) return 0;
    return delegate->onProgress(downloadTotal, downloadNow, uploadTotal, uploadNow);
}

// Runs when the last of processor and worker lets go of the shared state, so the multi handle
// outlives whichever ends later.
CURLMultiHandleProcessor::State::~State() { curl_multi_cleanup(multi); }

CURLMultiHandleProcessor::CURLMultiHandleProcessor() : state_(std::make_shared<State>()) {
    state_->multi = curl_multi_init();
    if (state_->multi == nullptr) throw std::runtime_error("Failed to initialize curl multi handle");
    // The lambda captures the shared_ptr by value, so State stays alive as long as the worker
    // runs, even after the processor is gone.
    worker_ = std::thread([state = state_] { run(*state); });
}

CURLMultiHandleProcessor::~CURLMultiHandleProcessor() {
    {
        // Under the mutex: a worker between its check and its wait would
        // otherwise miss the notice and never return.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->running = false;
    }
    state_->wakeUp.notify_all();
    // std::thread::join on its own thread throws, and this destructor can run on the worker when a
    // delegate callback dropped the last owner, hence joinUnlessSelf.
    joinUnlessSelf(worker_);
}

std::future<HTTPStatus> CURLMultiHandleProcessor::enqueue(std::shared_ptr<CURLRequestContext> context) {
    // The promise is shared so the Task can be moved through the deque while the caller keeps the
    // future.
    auto result = std::make_shared<std::promise<HTTPStatus>>();
    std::future<HTTPStatus> future = result->get_future();
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->queue.push_back(Task{std::move(context), std::move(result)});
    }
    state_->wakeUp.notify_one();
    return future;
}

void CURLMultiHandleProcessor::run(State& state) {
    // running is atomic, so this check reads it without the lock; the wait predicate rechecks it
    // under the mutex.
    while (state.running) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.wakeUp.wait(lock, [&state] { return !state.queue.empty() || !state.running; });
            // Returns only when stopped with nothing queued; stopped with tasks queued, one more
            // is taken and performed, then the loop check ends the worker and the rest die with
            // State, breaking their promises.
            if (!state.running && state.queue.empty()) return;
            task = std::move(state.queue.front());
            state.queue.pop_front();
        }
        // perform runs outside the lock so enqueue never blocks behind a transfer.
        perform(state.multi, task);
    }
}

void CURLMultiHandleProcessor::perform(CURLM* multi, Task& task) {
    CURL* handle = task.context->getHandle();
    // A handle that cannot be added fails only its own task; the worker moves on to the next.
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
        task.result->set_exception(std::make_exception_ptr(
            std::runtime_error("[CURLMultiHandleProcessor] Failed to add handle to curl multi")));
        return;
    }
    CURLcode result = CURLE_OK;
    int runningHandles = 0;
    do {
        if (curl_multi_perform(multi, &runningHandles) != CURLM_OK) {
            curl_multi_remove_handle(multi, handle);
            task.result->set_exception(
                std::make_exception_ptr(std::runtime_error("[CURLMultiHandleProcessor] curl_multi_perform failed")));
            return;
        }
        int count = 0;
        // Waiting at most 1000 ms keeps the loop turning without socket activity, so time-outs and
        // progress callbacks still fire.
        if (curl_multi_wait(multi, nullptr, 0, 1000, &count) != CURLM_OK) {
            curl_multi_remove_handle(multi, handle);
            task.result->set_exception(
                std::make_exception_ptr(std::runtime_error("[CURLMultiHandleProcessor] curl_multi_wait failed")));
            return;
        }
        int pending = 0;
        // With one handle in the multi, a CURLMSG_DONE is its completion; forcing runningHandles
        // to 0 ends the loop whatever perform reported.
        while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                runningHandles = 0;
            }
        }
    } while (runningHandles > 0);
    // Time-outs and delegate aborts arrive here as non-OK codes, such as CURLE_ABORTED_BY_CALLBACK
    // after onProgress returned non-zero.
    if (result != CURLE_OK) {
        task.result->set_exception(std::make_exception_ptr(std::runtime_error(
            "[CURLMultiHandleProcessor] Download failed with error code " + std::to_string(static_cast<int>(result)))));
    } else {
        // Parsed again so headers_ is set even when no data reached onWrite; the status text comes
        // from the raw header text.
        task.context->parseResponseHeaders();
        task.result->set_value(HTTPStatus(responseCode(handle), statusTextFromHeaderText(task.context->getHeaderText())));
    }
    // The task still owns its context, so the handle stays valid for this removal even if the
    // caller has already woken from the future.
    curl_multi_remove_handle(multi, handle);
}

CURLHTTPClient::CURLHTTPClient(Options options) : options_(std::move(options)) {
    // A failed global init is reported with libcurl's text, and every later client fails the same
    // way.
    if (curlGlobal().result != CURLE_OK) throw std::runtime_error(curl_easy_strerror(curlGlobal().result));
    processor_ = std::make_unique<CURLMultiHandleProcessor>();
}

CURLHTTPClient::~CURLHTTPClient() = default;

std::shared_ptr<IHTTPResponse> CURLHTTPClient::request(const std::shared_ptr<IHTTPRequest>& request) {
    CURLRequestContext context(request, options_);
    Protocol::CappedCurlBody body;
    body.limit = options_.maxResponseBytes;
    // appendCapped fills body.text up to body.limit and marks body.exceeded when the answer would
    // pass it.
    curl_easy_setopt(context.getHandle(), CURLOPT_WRITEFUNCTION, &Protocol::appendCapped);
    curl_easy_setopt(context.getHandle(), CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(context.getHandle());
    if (body.exceeded) {
        Logger::FileLogger::getInstance().writeLog(Logger::ERROR, "[CURLHTTPClient] answer of %s over %zu bytes refused",
                                                   request->getURL().toString().c_str(), body.limit);
    }
    // A time-out is not thrown: it becomes a response with status 408 carrying whatever headers
    // and body had arrived.
    if (result != CURLE_OK && result != CURLE_OPERATION_TIMEDOUT) {
        throw HTTPClientException("Network Error! CURL Code: " + std::to_string(static_cast<int>(result)),
                                  httpClientExceptionCode(result));
    }
    const int code = result == CURLE_OPERATION_TIMEDOUT ? 408 : responseCode(context.getHandle());
    context.parseResponseHeaders();
    // The body text is moved out of the sink, which ends with this call.
    return std::make_shared<HTTPResponse>(HTTPStatus(code, statusTextFromHeaderText(context.getHeaderText())), request,
                                          *context.getHeaders(), std::move(body.text),
                                          answeredVersion(context.getHandle()));
}

std::future<std::shared_ptr<IHTTPResponse>> CURLHTTPClient::requestAsync(std::shared_ptr<IHTTPRequest> request) {
    // Deferred launch: the request runs on the thread that first calls get() or wait() on the
    // future, and the lambda holds this, so the client must outlive that call.
    return std::async(std::launch::deferred, [this, request] { return this->request(request); });
}

HTTPStatus CURLHTTPClient::download(const std::shared_ptr<IHTTPRequest>& request,
                                    std::weak_ptr<HTTPDataTaskDelegate> delegate) {
    // The context is shared with the processor's task, so the target of its callbacks stays alive
    // until the worker is done with it.
    auto context = std::make_shared<CURLHTTPDownloadContext>(request, std::move(delegate), options_);
    // Blocks the caller until the worker finishes; exceptions set by the worker are rethrown by
    // get().
    return processor_->enqueue(context).get();
}

std::future<HTTPStatus> CURLHTTPClient::downloadAsync(std::shared_ptr<IHTTPRequest> request,
                                                      std::weak_ptr<HTTPDataTaskDelegate> delegate) {
    // Unlike requestAsync this starts a thread, which then blocks on the processor's queue; the
    // delegate is still called on the processor's worker.
    return std::async(std::launch::async, [this, request, delegate] { return download(request, delegate); });
}

}  // namespace ZELK::Core

namespace ZELK::Core::RemoteAgent {

namespace {
// Builds the options from Settings: general HTTP settings first, then the response cap, with the
// built-in 4 MiB passed to getInt as the fallback.
CURLHTTPClient::Options processOptions() {
    CURLHTTPClient::Options options;
    // Assigning through the base reference replaces only the HTTPClientSettings part, so
    // maxResponseBytes keeps its default until the next line.
    static_cast<HTTPClientSettings&>(options) = HTTPClientSettings::fromSettings(Settings::instance());
    options.maxResponseBytes = static_cast<std::size_t>(
        Settings::instance().getInt("remoteLaunch.maxResponseBytes", static_cast<long long>(options.maxResponseBytes)));
    return options;
}
}  // namespace

// Singleton reaches this private constructor, which takes its options from Settings.
HTTPClient::HTTPClient() : HTTPClient(processOptions()) {}
HTTPClient::HTTPClient(CURLHTTPClient::Options options)
    : client_(std::make_unique<CURLHTTPClient>(std::move(options))) {}
HTTPClient::~HTTPClient() = default;

std::shared_ptr<IHTTPResponse> HTTPClient::request(std::shared_ptr<IHTTPRequest> request) {
    return client_->request(request);
}
std::future<std::shared_ptr<IHTTPResponse>> HTTPClient::requestAsync(std::shared_ptr<IHTTPRequest> request) {
    return client_->requestAsync(std::move(request));
}
HTTPStatus HTTPClient::download(std::shared_ptr<IHTTPRequest> request, std::weak_ptr<HTTPDataTaskDelegate> delegate) {
    return client_->download(request, std::move(delegate));
}
std::future<HTTPStatus> HTTPClient::downloadAsync(std::shared_ptr<IHTTPRequest> request,
                                                  std::weak_ptr<HTTPDataTaskDelegate> delegate) {
    return client_->downloadAsync(std::move(request), std::move(delegate));
}

}  // namespace ZELK::Core::RemoteAgent
