#include "protocol/http_client.h"

#include <curl/curl.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "protocol/curl_body_sink.h"

namespace ZELK::Core {

namespace {

// The idle easy handles of one client, the share object they use for DNS
// answers and TLS sessions, and the one certificate store of its CA bundle.
// Any thread.
class CurlHandlePool {
public:
    explicit CurlHandlePool(const HTTPClientSettings& settings) : share_(curl_share_init()) {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        caFile_ = settings.caBundle;
        if (caFile_.empty()) {
            // The system's bundle and hashed folder, as libcurl would use them.
            if (info->cainfo) caFile_ = info->cainfo;
            if (info->capath) caPath_ = info->capath;
        }
        // The store is handed to OpenSSL's context directly; another TLS
        // back end reads the bundle itself.
        ownStore_ = info->ssl_version && std::string_view(info->ssl_version).rfind("OpenSSL", 0) == 0;
        if (share_) {
            curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlHandlePool::lockShare);
            curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlHandlePool::unlockShare);
            curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
    }
    ~CurlHandlePool() {
        for (CURL* handle : idle_) curl_easy_cleanup(handle);
        if (share_) curl_share_cleanup(share_);
        if (store_) X509_STORE_free(store_);
    }
    CurlHandlePool(const CurlHandlePool&) = delete;
    CurlHandlePool& operator=(const CurlHandlePool&) = delete;

    // An idle handle, or a new one; nullptr when none can be made.
    CURL* take() {
        {
            std::lock_guard<std::mutex> lock(idleMutex_);
            if (!idle_.empty()) {
                CURL* handle = idle_.back();
                idle_.pop_back();
                return handle;
            }
        }
        return curl_easy_init();
    }

    // Resets the handle's options (its connections and caches stay) and
    // keeps it for the next call; beyond kMaxIdle it is closed.
    void giveBack(CURL* handle) {
        curl_easy_reset(handle);
        {
            std::lock_guard<std::mutex> lock(idleMutex_);
            if (idle_.size() < kMaxIdle) {
                idle_.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle);
    }

    // The options every transfer of this client shares: the share object
    // and where certificates are checked.
    void prepare(CURL* handle) {
        if (share_) curl_easy_setopt(handle, CURLOPT_SHARE, share_);
        if (!ownStore_) {
            if (!caFile_.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, caFile_.c_str());
            return;
        }
        curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<char*>(nullptr));
        curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char*>(nullptr));
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &CurlHandlePool::attachStore);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, this);
    }

private:
    static constexpr std::size_t kMaxIdle = 32;

    static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<CurlHandlePool*>(self)->shareLocks_.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlockShare(CURL*, curl_lock_data data, void* self) {
        static_cast<CurlHandlePool*>(self)->shareLocks_.at(static_cast<std::size_t>(data)).unlock();
    }
    // Called by libcurl for each new TLS context, before its handshake.
    static CURLcode attachStore(CURL*, void* sslContext, void* self) {
        X509_STORE* store = static_cast<CurlHandlePool*>(self)->store();
        if (!store) return CURLE_SSL_CACERT_BADFILE;
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
        return CURLE_OK;
    }
    // Read once; an unreadable bundle leaves the store empty, so every
    // peer fails its check.
    X509_STORE* store() {
        std::call_once(storeOnce_, [this] {
            store_ = X509_STORE_new();
            if (!store_) return;
            if (!caFile_.empty()) X509_STORE_load_file(store_, caFile_.c_str());
            if (!caPath_.empty()) X509_STORE_load_path(store_, caPath_.c_str());
            ERR_clear_error();  // a missing file is the peer check's failure, not a stale error
        });
        return store_;
    }

    CURLSH* share_;
    std::string caFile_;
    std::string caPath_;
    bool ownStore_ = false;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
    std::mutex idleMutex_;  // guards idle_
    std::vector<CURL*> idle_;
    std::once_flag storeOnce_;
    X509_STORE* store_ = nullptr;
};

// Per-call state of one transfer; gives the handle back and releases the
// header list and body buffer on every path.
struct curlRequestContext {
    CurlHandlePool& pool;
    CURL* handle = nullptr;
    curl_slist* headerList = nullptr;
    std::string headerText;
    std::string postBody;
    std::shared_ptr<HTTPHeader> parsedHeader;
    bool headersDelivered = false;
    std::exception_ptr callbackFailure;  // thrown by the delegate, rethrown after perform

    explicit curlRequestContext(CurlHandlePool& handles) : pool(handles), handle(handles.take()) {
        if (!handle) throw std::runtime_error("can't init curl");
        pool.prepare(handle);
    }
    virtual ~curlRequestContext() {
        pool.giveBack(handle);  // resets its options before the list goes
        if (headerList) curl_slist_free_all(headerList);
    }
    curlRequestContext(const curlRequestContext&) = delete;
    curlRequestContext& operator=(const curlRequestContext&) = delete;
};

struct curlHTTPDownloadContext : curlRequestContext {
    using curlRequestContext::curlRequestContext;
    std::weak_ptr<HTTPDataTaskDelegate> delegate;
};

size_t deliverBody(char* data, size_t size, size_t count, void* userData) {
    auto* context = static_cast<curlHTTPDownloadContext*>(userData);
    std::shared_ptr<HTTPDataTaskDelegate> delegate = context->delegate.lock();
    if (!delegate) return size * count;
    try {
        if (!context->headersDelivered) {
            context->parsedHeader = std::make_shared<HTTPHeader>(parseHeaderText(context->headerText));
            context->headersDelivered = true;
            long code = 0;
            curl_easy_getinfo(context->handle, CURLINFO_RESPONSE_CODE, &code);
            delegate->onResponseStatus(static_cast<int>(code));
            delegate->onResponse(*context->parsedHeader);
        }
        delegate->onData(data, size, count);
    } catch (...) {
        // Ends the transfer (CURLE_WRITE_ERROR); the caller rethrows it.
        context->callbackFailure = std::current_exception();
        return 0;
    }
    return size * count;
}

int reportProgress(void* userData, curl_off_t totalDown, curl_off_t down, curl_off_t totalUp, curl_off_t up) {
    auto* context = static_cast<curlHTTPDownloadContext*>(userData);
    std::shared_ptr<HTTPDataTaskDelegate> delegate = context->delegate.lock();
    if (!delegate) return 0;
    try {
        return delegate->onProgress(static_cast<double>(totalDown), static_cast<double>(down),
                                    static_cast<double>(totalUp), static_cast<double>(up));
    } catch (...) {
        context->callbackFailure = std::current_exception();
        return 1;
    }
}

enum class TransferKind { Request, Download };

void setUpTransfer(curlRequestContext& context, const IHTTPRequest& request, const HTTPClientSettings& settings,
                   TransferKind kind) {
    CURL* h = context.handle;
    curl_easy_setopt(h, CURLOPT_CRLF, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Protocol::appendCurlText);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &context.headerText);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, methodText(request.getMethod()));
    if (request.getMethod() == HTTPMethod::Head) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.getConnectTimeout()));
    if (kind == TransferKind::Request) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT,
                         static_cast<long>(request.getConnectTimeout()) + request.getReadTimeout());
    } else {
        // A whole-transfer cap would make large files on slow links
        // impossible; a stalled transfer is caught by the low-speed limit.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedLimitBytesPerSecond);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.getReadTimeout()));
    }
    std::string url = request.getURL().toEncodedString();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());

    for (const auto& [name, value] : request.getHeader()) {
        std::string line = name + ": " + value;
        curl_slist* grown = curl_slist_append(context.headerList, line.c_str());
        if (!grown) throw std::runtime_error("can't init curl");
        context.headerList = grown;
    }
    if (context.headerList) curl_easy_setopt(h, CURLOPT_HTTPHEADER, context.headerList);

    context.postBody = request.getBody();
    if (!context.postBody.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(context.postBody.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, context.postBody.data());
    }

    long version = CURL_HTTP_VERSION_NONE;
    switch (request.getVersion()) {
        case HTTPVersion::Http10: version = CURL_HTTP_VERSION_1_0; break;
        case HTTPVersion::Http11: version = CURL_HTTP_VERSION_1_1; break;
        case HTTPVersion::Http2: version = CURL_HTTP_VERSION_2_0; break;
        default: break;
    }
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, version);

    // Only web transfers: addresses come from servers, and a file: or other
    // scheme must not turn a download into a local file copy.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, settings.receiveBufferBytes);
    // Time-outs must not use signals: transfers run on many threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

}  // namespace

int httpClientExceptionCode(int curlResult) {
    switch (curlResult) {
        case CURLE_UNSUPPORTED_PROTOCOL: return 1;
        case CURLE_FAILED_INIT: return 2;
        case CURLE_URL_MALFORMAT: return 3;
        case CURLE_UPLOAD_FAILED: return 4;
        case CURLE_READ_ERROR: return 5;
        default: return 6;
    }
}

namespace {

// Reads the status code; maps the result: 28 becomes 408, other failures throw.
int finishTransfer(curlRequestContext& context, CURLcode result) {
    if (context.callbackFailure) std::rethrow_exception(context.callbackFailure);
    long code = 0;
    curl_easy_getinfo(context.handle, CURLINFO_RESPONSE_CODE, &code);
    if (result == CURLE_OK) return static_cast<int>(code);
    if (result == CURLE_OPERATION_TIMEDOUT) return 408;
    throw HTTPClientException("Network Error! Code: " + std::to_string(static_cast<int>(result)),
                              httpClientExceptionCode(result));
}

HTTPVersion responseVersion(CURL* handle) {
    long version = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
    switch (version) {
        case 1: return HTTPVersion::Http10;
        case 2: return HTTPVersion::Http11;
        case 3: case 4: case 5: return HTTPVersion::Http2;
        default: return HTTPVersion::None;
    }
}

}  // namespace

HTTPHeader parseHeaderText(const std::string& headerText) {
    HTTPHeader header;
    size_t lineStart = 0;
    while (true) {
        size_t newline = headerText.find('\n', lineStart);
        if (newline == std::string::npos) break;  // text after the last '\n' is ignored
        size_t colon = headerText.find(':', lineStart);
        if (colon != std::string::npos && colon < newline) {
            std::string name = headerText.substr(lineStart, colon - lineStart);
            size_t valueStart = colon + 2;
            size_t valueEnd = newline - 1;  // drops the carriage return
            std::string value = valueStart < valueEnd ? headerText.substr(valueStart, valueEnd - valueStart) : "";
            try {
                header.setValue(name, value);
            } catch (const std::invalid_argument&) {
                // a line with a stray CR or LF is no usable header
            }
        }
        lineStart = newline + 1;
    }
    return header;
}

// The second group of the first match of the ECMAScript pattern
// "(HTTP\/\d.\d\s\d{3}\s)(\w+)", matched by hand: std::regex recurses once
// per matched character, and a reason phrase of some 50 KB (libcurl takes
// header lines of up to 100 KB) would overflow the stack.
std::string statusTextFromHeaderText(const std::string& headerText) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    auto notLineEnd = [](char c) { return c != '\n' && c != '\r'; };  // the pattern's '.'
    auto word = [&](char c) { return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const size_t size = headerText.size();
    for (size_t at = headerText.find("HTTP/"); at != std::string::npos; at = headerText.find("HTTP/", at + 1)) {
        const size_t version = at + 5;
        if (size - version < 8) break;  // "d.d ddd " does not fit any more
        const char* p = headerText.data() + version;
        if (!digit(p[0]) || !notLineEnd(p[1]) || !digit(p[2]) || !space(p[3]) || !digit(p[4]) || !digit(p[5]) ||
            !digit(p[6]) || !space(p[7])) {
            continue;
        }
        size_t end = version + 8;
        while (end < size && word(headerText[end])) ++end;
        if (end > version + 8) return headerText.substr(version + 8, end - version - 8);
    }
    return {};
}

HTTPClientSettings HTTPClientSettings::fromSettings(const Settings& settings) {
    HTTPClientSettings result;
    result.caBundle = settings.getString("http.caBundle", "");
    result.receiveBufferBytes =
        std::max<long>(100 * 1024, static_cast<long>(settings.getInt("http.receiveBufferBytes", 100 * 1024)));
    result.lowSpeedLimitBytesPerSecond =
        std::max<long>(1, static_cast<long>(settings.getInt("http.lowSpeedLimitBytesPerSecond", 10)));
    result.maxResponseBytes = static_cast<std::size_t>(
        std::max<long long>(1, settings.getInt("http.maxResponseBytes", static_cast<long long>(result.maxResponseBytes))));
    return result;
}

HTTPClient::HTTPClient() : HTTPClient(HTTPClientSettings::fromSettings(Settings::instance())) {}

class HTTPClient::Connections : public CurlHandlePool {
public:
    using CurlHandlePool::CurlHandlePool;
};

HTTPClient::HTTPClient(HTTPClientSettings settings)
    : settings_(std::move(settings)),
      curlReady_(curl_global_init(CURL_GLOBAL_ALL) == 0),
      connections_(std::make_unique<Connections>(settings_)) {}

HTTPClient::~HTTPClient() {
    connections_.reset();
    if (curlReady_) curl_global_cleanup();
}

std::shared_ptr<IHTTPResponse> HTTPClient::request(std::shared_ptr<IHTTPRequest> request) {
    curlRequestContext context(*connections_);
    Protocol::CappedCurlBody body;
    body.limit = settings_.maxResponseBytes;
    body.handle = context.handle;
    curl_easy_setopt(context.handle, CURLOPT_WRITEFUNCTION, &Protocol::appendCapped);
    curl_easy_setopt(context.handle, CURLOPT_WRITEDATA, &body);
    setUpTransfer(context, *request, settings_, TransferKind::Request);
    CURLcode result = curl_easy_perform(context.handle);
    if (body.exceeded) {
        throw HTTPClientException("response body larger than " + std::to_string(body.limit) + " bytes", 5);
    }
    int code = finishTransfer(context, result);
    HTTPVersion version = responseVersion(context.handle);
    HTTPHeader header = parseHeaderText(context.headerText);
    std::string text = statusTextFromHeaderText(context.headerText);
    return std::make_shared<HTTPResponse>(HTTPStatus(code, text), request, std::move(header), std::move(body.text),
                                          version);
}

std::future<std::shared_ptr<IHTTPResponse>> HTTPClient::requestAsync(std::shared_ptr<IHTTPRequest> request) {
    return std::async(std::launch::deferred, [this, request]() { return this->request(request); });
}

HTTPStatus HTTPClient::download(std::shared_ptr<IHTTPRequest> request, std::weak_ptr<HTTPDataTaskDelegate> delegate) {
    curlHTTPDownloadContext context(*connections_);
    context.delegate = std::move(delegate);
    curl_easy_setopt(context.handle, CURLOPT_WRITEFUNCTION, &deliverBody);
    curl_easy_setopt(context.handle, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(context.handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(context.handle, CURLOPT_XFERINFOFUNCTION, &reportProgress);
    curl_easy_setopt(context.handle, CURLOPT_XFERINFODATA, &context);
    setUpTransfer(context, *request, settings_, TransferKind::Download);
    CURLcode result = curl_easy_perform(context.handle);
    int code = finishTransfer(context, result);
    return HTTPStatus(code, statusTextFromHeaderText(context.headerText));
}

std::future<HTTPStatus> HTTPClient::downloadAsync(std::shared_ptr<IHTTPRequest> request,
                                                  std::weak_ptr<HTTPDataTaskDelegate> delegate) {
    return std::async(std::launch::async,
                      [this, request, delegate]() { return this->download(request, delegate); });
}

}  // namespace ZELK::Core
