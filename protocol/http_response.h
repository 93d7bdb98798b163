#pragma once

#include <memory>
#include <string>

#include "core/http_header.h"
#include "core/http_status.h"
#include "protocol/http_request.h"

namespace ZELK::Core {

// What came back from one exchange, with the request that produced it.
class IHTTPResponse {
public:
    virtual HTTPStatus getHTTPStatus() const = 0;
    virtual std::shared_ptr<IHTTPRequest> getRequest() const = 0;
    virtual HTTPVersion getHTTPVersion() const = 0;
    virtual HTTPHeader getHeader() const = 0;
    virtual std::string getBody() const = 0;
    virtual ~IHTTPResponse() = default;
};

// Immutable after construction; may be read from any thread. A copy shares
// the request object and the body text with its source.
class HTTPResponse : public IHTTPResponse {
public:
    HTTPResponse(HTTPStatus status, std::shared_ptr<IHTTPRequest> request, HTTPHeader header, std::string body,
                 HTTPVersion version);
    HTTPResponse(const IHTTPResponse& other);
    HTTPResponse(const HTTPResponse& other);
    ~HTTPResponse() override;

    HTTPStatus getHTTPStatus() const override;
    std::shared_ptr<IHTTPRequest> getRequest() const override;
    HTTPVersion getHTTPVersion() const override;
    HTTPHeader getHeader() const override;
    std::string getBody() const override;
    // The body in place, without the copy getBody makes.
    const std::string& body() const { return *body_; }
    std::shared_ptr<const std::string> sharedBody() const { return body_; }

private:
    std::shared_ptr<IHTTPRequest> request_;
    HTTPStatus status_;
    HTTPVersion version_ = HTTPVersion::None;
    HTTPHeader header_;
    std::shared_ptr<const std::string> body_;  // never null
};

}  // namespace ZELK::Core
