#pragma once

#include <memory>
#include <string>
#include <utility>

#include "protocol/http_client.h"
#include "protocol/protocol_request.h"

namespace ZELK::Protocol {

// Sends a prepared request on the process's HTTP client, with one resend to
// the mirror address when the first call fails (status other than 200, or a
// transport failure) and the request's address has a mirror. Returns the
// answer that onResponse should receive; rethrows the transport failure
// when there is no mirror.
std::shared_ptr<Core::IHTTPResponse> sendProtocolRequest(ProtocolRequest& request);
std::shared_ptr<Core::IHTTPRequest> toCoreRequest(const ProtocolRequest& request);
std::shared_ptr<Core::IHTTPRequest> toCoreRequest(Core::URL url, const Core::HTTPMethod& method,
                                                  const std::string& body, const Core::HTTPHeader& header,
                                                  std::map<std::string, std::string> parameters,
                                                  const ProtocolRequest& owner);
// Empty when the request has no mirror.
std::shared_ptr<Core::IHTTPRequest> toCoreRequestMirror(const ProtocolRequest& request);

// Sends one request of type T synchronously on the calling thread. A core
// and its request are used by one thread at a time.
template <class T>
class ProtocolServiceCore {
public:
    ProtocolServiceCore() : request_(std::make_shared<T>()) {}
    explicit ProtocolServiceCore(std::shared_ptr<T> request) : request_(std::move(request)) {}
    ProtocolServiceCore(ProtocolServiceCore&&) noexcept = default;
    ProtocolServiceCore& operator=(ProtocolServiceCore&&) noexcept = default;
    ~ProtocolServiceCore() = default;

    const std::shared_ptr<T>& getProtocolRequest() const { return request_; }

    // Sends the request; the outcome is read through its getResponse.
    std::shared_ptr<T> request() {
        innerRequest();
        return request_;
    }

private:
    void innerRequest() {
        request_->prepareBody();
        std::shared_ptr<Core::IHTTPResponse> response = sendProtocolRequest(*request_);
        request_->onResponse(response);
    }

    std::shared_ptr<T> request_;
};

}  // namespace ZELK::Protocol
