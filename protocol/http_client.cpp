#include "protocol/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "core/settings.h"
#include "protocol/curl_body_sink.h"

namespace ZELK::Core {

namespace {

// Per-call state of one transfer; releases the handle, header list and body
// buffer on every path.
struct curlRequestContext {
    CURL* handle = nullptr;
    curl_slist* headerList = nullptr;
    std::string headerText;
    std::string postBody;
    std::shared_ptr<HTTPHeader> parsedHeader;
    bool headersDelivered = false;
    std::exception_ptr callbackFailure;  // thrown by the delegate, rethrown after perform

    curlRequestContext() : handle(curl_easy_init()) {
        if (!handle) throw std::runtime_error("can't init curl");
    }
    virtual ~curlRequestContext() {
        if (headerList) curl_slist_free_all(headerList);
        if (handle) curl_easy_cleanup(handle);
    }
    curlRequestContext(const curlRequestContext&) = delete;
    curlRequestContext& operator=(const curlRequestContext&) = delete;
};

struct curlHTTPDownloadContext : curlRequestContext {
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
    if (!settings.caBundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.caBundle.c_str());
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

HTTPClient::HTTPClient(HTTPClientSettings settings)
    : settings_(std::move(settings)), curlReady_(curl_global_init(CURL_GLOBAL_ALL) == 0) {}

HTTPClient::~HTTPClient() {
    if (curlReady_) curl_global_cleanup();
}

std::shared_ptr<IHTTPResponse> HTTPClient::request(std::shared_ptr<IHTTPRequest> request) {
    curlRequestContext context;
    Protocol::CappedCurlBody body;
    body.limit = settings_.maxResponseBytes;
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
    curlHTTPDownloadContext context;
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
