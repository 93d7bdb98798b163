/*
 * Sends one request on the remote agent's HTTP client and hands back its answer unchanged. It only
 * logs the status: timeouts (408, 504) get a fixed line, and any other non-200 code gets a generic
 * line.
 */
#include "remote_agent/net_remote_launch_requests.h"

#include "core/logger.h"
#include "remote_agent/net_curl_http_client.h"

namespace ZELK::Protocol {

std::shared_ptr<Core::IHTTPResponse> sendRemoteLaunchRequest(const ProtocolRequest& request) {
    std::shared_ptr<Core::IHTTPResponse> response =
        Core::RemoteAgent::HTTPClient::getInstance().request(toCoreRequest(request));
    const int code = response->getHTTPStatus().getCode();
    if (code == 408 || code == 504) {
        Core::Logger::Log("[SDK] Core::HTTPStatus::RequestTimeout or Core::HTTPStatus::GatewayTimeout");
        Core::Logger::Log(std::to_string(code));
    } else if (code != 200) {
        Core::Logger::Log("[SDK] Core::HTTPStatus ");
        Core::Logger::Log(std::to_string(code));
    }
    return response;
}

}  // namespace ZELK::Protocol
