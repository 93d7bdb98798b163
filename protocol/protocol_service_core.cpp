/*
 * Turns a ProtocolRequest into a core HTTP request and sends it through the shared HTTPClient,
 * with one fallback to a mirror address. toCoreRequest adds the query parameters to a URL, copies
 * the method, body and headers, and lets the owning request apply its timeout. sendProtocolRequest
 * tries the primary URL first; when the status is not 200 or the client throws, and a mirror
 * exists, it sends once to the mirror. The mirror's answer then replaces the first one, whatever
 * its status.
 */
#include "protocol/protocol_service_core.h"

#include "core/logger.h"

namespace ZELK::Protocol {

std::shared_ptr<Core::IHTTPRequest> toCoreRequest(Core::URL url, const Core::HTTPMethod& method,
                                                  const std::string& body, const Core::HTTPHeader& header,
                                                  std::map<std::string, std::string> parameters,
                                                  const ProtocolRequest& owner) {
    auto httpRequest = std::make_shared<Core::HTTPRequest>();
    // url is a by-value copy, so the caller's URL is untouched. std::map iterates in key order, so
    // parameters are appended sorted by key.
    for (const auto& [key, value] : parameters) url.addQueryParameter(key, value);
    Core::Logger::Log("<<request>>");
    Core::Logger::Log(url.toString());
    httpRequest->setURL(url);
    httpRequest->setMethod(method);
    httpRequest->setBody(body);
    httpRequest->setHeader(header);
    owner.setTimeout(httpRequest);
    return httpRequest;
}

std::shared_ptr<Core::IHTTPRequest> toCoreRequest(const ProtocolRequest& r) {
    return toCoreRequest(r.getUrl(), r.getMethod(), r.getBody(), r.getHeader(), r.getURLParameters(), r);
}

std::shared_ptr<Core::IHTTPRequest> toCoreRequestMirror(const ProtocolRequest& r) {
    Core::URL mirror = r.getMirrorUrl();
    // A default URL is getMirrorUrl's marker for "no mirror".
    if (mirror == Core::URL()) return nullptr;
    return toCoreRequest(mirror, r.getMethod(), r.getBody(), r.getHeader(), r.getURLParameters(), r);
}

std::shared_ptr<Core::IHTTPResponse> sendProtocolRequest(ProtocolRequest& request) {
    Core::HTTPClient& client = Core::HTTPClient::getInstance();
    std::shared_ptr<Core::IHTTPRequest> httpRequest = toCoreRequest(request);
    std::shared_ptr<Core::IHTTPResponse> response;
    std::shared_ptr<Core::IHTTPRequest> mirrorRequest;
    try {
        response = client.request(httpRequest);
        int code = response->getHTTPStatus().getCode();
        // 408 and 504 get their own log line; every non-200 code is then logged and triggers the
        // mirror lookup.
        if (code == 408 || code == 504) {
            Core::Logger::Log("[SDK] Core::HTTPStatus::RequestTimeout or Core::HTTPStatus::GatewayTimeout");
        } else if (code != 200) {
            Core::Logger::Log("[SDK] Core::HTTPStatus ");
        }
        if (code != 200) {
            Core::Logger::Log(std::to_string(code));
            mirrorRequest = toCoreRequestMirror(request);
        }
    } catch (const Core::HTTPClientException& e) {
        Core::Logger::Log("[SDK] Core::Try HTTPRequest Fail " + std::to_string(e.getErrorCode()));
        mirrorRequest = toCoreRequestMirror(request);
        // A bare throw rethrows the original HTTPClientException with its type intact, but only
        // when there is no mirror to try.
        if (!mirrorRequest) throw;
    }
    // Only one mirror attempt is made, and an exception it throws propagates to the caller
    // uncaught.
    if (mirrorRequest) response = client.request(mirrorRequest);
    return response;
}

}  // namespace ZELK::Protocol
