#pragma once

#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/http_header.h"
#include "core/http_status.h"
#include "core/singleton.h"
#include "protocol/http_request.h"
#include "protocol/http_response.h"

namespace ZELK::Core {

class Settings;

// A transport failure. Codes: 1 unsupported protocol, 2 failed init,
// 3 malformed URL, 4 upload failed, 5 read error, 6 every other failure.
// Time-outs are no exception: they come back as status 408.
class HTTPClientException : public std::runtime_error {
public:
    HTTPClientException(const char* message, int code) : std::runtime_error(message), code_(code) {}
    HTTPClientException(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    int getErrorCode() const { return code_; }

private:
    int code_;
};

// The sink of a download. Called on the thread that performs the transfer.
// An exception thrown by onResponse or onData ends the transfer and leaves
// HTTPClient::download unchanged.
class HTTPDataTaskDelegate {
public:
    // Once, before the first body chunk, with the headers received so far.
    virtual void onResponse(const HTTPHeader& header) = 0;
    // For each body chunk of size * count bytes.
    virtual void onData(const char* data, size_t size, size_t count) = 0;
    // On progress reports; a non-zero result aborts the transfer.
    virtual int onProgress(double totalToReceive, double received, double totalToSend, double sent) = 0;
    virtual ~HTTPDataTaskDelegate() = default;
    // Once, just before onResponse, with the status code of the answer, so
    // that a sink can tell a file body from an error page. Declared last: the
    // slots above keep their order for sinks built against it.
    virtual void onResponseStatus(int /*code*/) {}
};

template <class T>
class IHTTPClient {
public:
    virtual std::shared_ptr<IHTTPResponse> request(std::shared_ptr<IHTTPRequest> request) = 0;
    virtual std::future<std::shared_ptr<IHTTPResponse>> requestAsync(std::shared_ptr<IHTTPRequest> request) = 0;
    virtual HTTPStatus download(std::shared_ptr<IHTTPRequest> request, std::weak_ptr<HTTPDataTaskDelegate> delegate) = 0;
    virtual std::future<HTTPStatus> downloadAsync(std::shared_ptr<IHTTPRequest> request,
                                                  std::weak_ptr<HTTPDataTaskDelegate> delegate) = 0;
    virtual ~IHTTPClient() = default;
};

// Transfer settings of the client.
struct HTTPClientSettings {
    // CA bundle file for peer verification ("http.caBundle"); empty means the
    // system's. Peer and host verification are always on.
    std::string caBundle;
    // Receive buffer of each transfer, in bytes.
    long receiveBufferBytes = 100 * 1024;
    // Downloads abort when fewer than this many bytes per second arrive for
    // the request's read time-out; they have no whole-transfer cap.
    long lowSpeedLimitBytesPerSecond = 10;
    // API answers ("http.maxResponseBytes"): a longer body ends the request
    // with HTTPClientException code 5, so no server can exhaust the memory.
    // 64 MiB holds a game file list of 100,000 entries of up to 670 bytes
    // each (500 when the body comes encrypted, as base64).
    // Downloads stream to their sink and have no such cap.
    std::size_t maxResponseBytes = 64 * 1024 * 1024;

    static HTTPClientSettings fromSettings(const Settings& settings);
};

// Executes HTTP requests over libcurl; any number of threads may call at
// once. A call borrows an idle easy handle of this client (or makes one) and
// gives it back after the transfer, so later calls reuse its open
// connections; handles share DNS answers and TLS sessions. The CA bundle is
// read once per client into one certificate store that every TLS connection
// checks against. API requests are capped at connect + read time-out seconds
// in all.
class HTTPClient : public IHTTPClient<HTTPClient>, public Singleton<HTTPClient> {
public:
    explicit HTTPClient(HTTPClientSettings settings);
    ~HTTPClient() override;

    // Throws std::runtime_error("can't init curl") when no handle can be
    // made, HTTPClientException on a transport failure or a body above
    // maxResponseBytes; a time-out is 408.
    std::shared_ptr<IHTTPResponse> request(std::shared_ptr<IHTTPRequest> request) override;
    // Deferred: runs on the thread that first waits on the future.
    std::future<std::shared_ptr<IHTTPResponse>> requestAsync(std::shared_ptr<IHTTPRequest> request) override;
    // Streams the body to the delegate; keeps no body.
    HTTPStatus download(std::shared_ptr<IHTTPRequest> request, std::weak_ptr<HTTPDataTaskDelegate> delegate) override;
    // Starts at once on another thread.
    std::future<HTTPStatus> downloadAsync(std::shared_ptr<IHTTPRequest> request,
                                          std::weak_ptr<HTTPDataTaskDelegate> delegate) override;

    const HTTPClientSettings& settings() const { return settings_; }

private:
    friend class Singleton<HTTPClient>;
    HTTPClient();  // the process's client, from Settings::instance()

    class Connections;

    const HTTPClientSettings settings_;
    // libcurl counts its global set-ups, so each client makes and releases
    // its own; the process's client lives until after the download pool.
    bool curlReady_ = false;
    // Idle handles, the share object and the certificate store; made after
    // libcurl's set-up and released before its clean-up.
    std::unique_ptr<Connections> connections_;
};

// Helpers shared with tests: the header-text parsing and status-text rules.
HTTPHeader parseHeaderText(const std::string& headerText);
std::string statusTextFromHeaderText(const std::string& headerText);
// The HTTPClientException code of a libcurl result: 1 unsupported protocol,
// 2 failed init, 3 malformed URL, 4 upload failed, 5 read error, else 6.
int httpClientExceptionCode(int curlResult);

}  // namespace ZELK::Core
