/*
 * Keeps each response body in one shared immutable string, so copying an HTTPResponse shares the
 * text, while copying from another IHTTPResponse type takes a fresh copy of its body.
 */
#include "protocol/http_response.h"

#include <utility>

namespace ZELK::Core {

HTTPResponse::HTTPResponse(HTTPStatus status, std::shared_ptr<IHTTPRequest> request, HTTPHeader header,
                           std::string body, HTTPVersion version)
    : request_(std::move(request)),
      status_(std::move(status)),
      version_(version),
      header_(std::move(header)),
      body_(std::make_shared<const std::string>(std::move(body))) {}

namespace {

std::shared_ptr<const std::string> bodyOf(const IHTTPResponse& response) {
    // Sharing the pointer avoids copying a body that may be as large as maxResponseBytes.
    if (const auto* same = dynamic_cast<const HTTPResponse*>(&response)) return same->sharedBody();
    return std::make_shared<const std::string>(response.getBody());
}

}  // namespace

HTTPResponse::HTTPResponse(const IHTTPResponse& other)
    : request_(other.getRequest()),
      status_(other.getHTTPStatus()),
      version_(other.getHTTPVersion()),
      header_(other.getHeader()),
      body_(bodyOf(other)) {}

// Delegates to the interface constructor, so both copy paths share the body the same way.
HTTPResponse::HTTPResponse(const HTTPResponse& other) : HTTPResponse(static_cast<const IHTTPResponse&>(other)) {}

HTTPResponse::~HTTPResponse() = default;

HTTPStatus HTTPResponse::getHTTPStatus() const { return status_; }
std::shared_ptr<IHTTPRequest> HTTPResponse::getRequest() const { return request_; }
HTTPVersion HTTPResponse::getHTTPVersion() const { return version_; }
HTTPHeader HTTPResponse::getHeader() const { return header_; }
// Dereferenced without a check because both constructors always set body_.
std::string HTTPResponse::getBody() const { return *body_; }

}  // namespace ZELK::Core
