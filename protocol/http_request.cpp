#include "protocol/http_request.h"

#include <utility>

namespace ZELK::Core {

const char* methodText(HTTPMethod method) {
    switch (method) {
        case HTTPMethod::Get: return "GET";
        case HTTPMethod::Head: return "HEAD";
        case HTTPMethod::Post: return "POST";
        case HTTPMethod::Put: return "PUT";
        case HTTPMethod::Connect: return "CONNECT";
        case HTTPMethod::Options: return "OPTIONS";
        case HTTPMethod::Trace: return "TRACE";
        case HTTPMethod::Patch: return "PATCH";
        default: return "GET";
    }
}

HTTPRequest::HTTPRequest() : url_(std::make_shared<URL>(std::string())) {}

HTTPRequest::HTTPRequest(const IURL& url, HTTPMethod method, HTTPHeader header, std::string body,
                         HTTPVersion version)
    : url_(std::make_shared<URL>(url)),
      method_(method),
      version_(version),
      header_(std::move(header)),
      body_(std::move(body)) {}

const IURL& HTTPRequest::getURL() const { return *url_; }
void HTTPRequest::setURL(const IURL& url) { url_ = std::make_shared<URL>(url); }
HTTPMethod HTTPRequest::getMethod() const { return method_; }
void HTTPRequest::setMethod(const HTTPMethod& method) { method_ = method; }
HTTPVersion HTTPRequest::getVersion() const { return version_; }
void HTTPRequest::setVersion(const HTTPVersion& version) { version_ = version; }
HTTPHeader HTTPRequest::getHeader() const { return header_; }
void HTTPRequest::setHeaderValue(const std::string& name, const std::string& value) { header_.setValue(name, value); }
void HTTPRequest::setHeader(const HTTPHeader& header) { header_ = header; }
std::string HTTPRequest::getBody() const { return body_; }
void HTTPRequest::setBody(const std::string& body) { body_ = body; }
int HTTPRequest::getConnectTimeout() const { return connectTimeout_.value_or(kDefaultConnectTimeout); }
void HTTPRequest::setConnectTimeout(int seconds) { connectTimeout_ = seconds; }
int HTTPRequest::getReadTimeout() const { return readTimeout_.value_or(kDefaultReadTimeout); }
void HTTPRequest::setReadTimeout(int seconds) { readTimeout_ = seconds; }

}  // namespace ZELK::Core
