#include "protocol/http_response.h"

#include <utility>

namespace ZELK::Core {

HTTPResponse::HTTPResponse(HTTPStatus status, std::shared_ptr<IHTTPRequest> request, HTTPHeader header,
                           std::string body, HTTPVersion version)
    : request_(std::move(request)),
      status_(std::move(status)),
      version_(version),
      header_(std::move(header)),
      body_(std::move(body)) {}

HTTPResponse::HTTPResponse(const IHTTPResponse& other)
    : request_(other.getRequest()),
      status_(other.getHTTPStatus()),
      version_(other.getHTTPVersion()),
      header_(other.getHeader()),
      body_(other.getBody()) {}

HTTPResponse::HTTPResponse(const HTTPResponse& other) : HTTPResponse(static_cast<const IHTTPResponse&>(other)) {}

HTTPResponse::~HTTPResponse() = default;

HTTPStatus HTTPResponse::getHTTPStatus() const { return status_; }
std::shared_ptr<IHTTPRequest> HTTPResponse::getRequest() const { return request_; }
HTTPVersion HTTPResponse::getHTTPVersion() const { return version_; }
HTTPHeader HTTPResponse::getHeader() const { return header_; }
std::string HTTPResponse::getBody() const { return body_; }

}  // namespace ZELK::Core
