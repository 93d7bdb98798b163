/*
 * Holds the request as plain values: each setter stores its argument and returns the request for
 * chaining, and the time-out getters fall back to the class defaults while a time-out is unset.
 */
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
        // Also covers None, which a default-constructed request holds until setMethod is called.
        default: return "GET";
    }
}

// The URL is parsed from an empty string so that getURL always has an object to return.
HTTPRequest::HTTPRequest() : url_(std::make_shared<URL>(std::string())) {}

HTTPRequest::HTTPRequest(const IURL& url, HTTPMethod method, HTTPHeader header, std::string body,
                         HTTPVersion version)
    : url_(std::make_shared<URL>(url)),
      method_(method),
      version_(version),
      header_(std::move(header)),
      body_(std::move(body)) {}

const IURL& HTTPRequest::getURL() const { return *url_; }
IHTTPRequest& HTTPRequest::setURL(const IURL& url) {
    // Copied into a fresh URL, so the caller's object may change or go away afterwards.
    url_ = std::make_shared<URL>(url);
    return *this;
}
HTTPMethod HTTPRequest::getMethod() const { return method_; }
IHTTPRequest& HTTPRequest::setMethod(const HTTPMethod& method) {
    method_ = method;
    return *this;
}
HTTPVersion HTTPRequest::getVersion() const { return version_; }
IHTTPRequest& HTTPRequest::setVersion(const HTTPVersion& version) {
    version_ = version;
    return *this;
}
// Header and body come back by value, so each call copies them.
HTTPHeader HTTPRequest::getHeader() const { return header_; }
IHTTPRequest& HTTPRequest::setHeaderValue(const std::string& name, const std::string& value) {
    header_.setValue(name, value);
    return *this;
}
IHTTPRequest& HTTPRequest::setHeader(const HTTPHeader& header) {
    header_ = header;
    return *this;
}
std::string HTTPRequest::getBody() const { return body_; }
IHTTPRequest& HTTPRequest::setBody(const std::string& body) {
    body_ = body;
    return *this;
}
// Only an unset time-out takes the default; setConnectTimeout(0) reads back as 0, not 8.
int HTTPRequest::getConnectTimeout() const { return connectTimeout_.value_or(kDefaultConnectTimeout); }
IHTTPRequest& HTTPRequest::setConnectTimeout(int seconds) {
    connectTimeout_ = seconds;
    return *this;
}
int HTTPRequest::getReadTimeout() const { return readTimeout_.value_or(kDefaultReadTimeout); }
IHTTPRequest& HTTPRequest::setReadTimeout(int seconds) {
    readTimeout_ = seconds;
    return *this;
}

}  // namespace ZELK::Core
