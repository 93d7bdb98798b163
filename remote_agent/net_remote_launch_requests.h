#pragma once

#include <any>
#include <concepts>
#include <memory>
#include <string>
#include <utility>

#include "protocol/protocol_request.h"
#include "protocol/protocol_service_core.h"
#include "protocol/zelk_url_set.h"
#include "remote_agent/net_remote_launch_responses.h"
#include "remote_agent/remote_agent_constants.h"

namespace ZELK::Protocol {

// Tags that pick a request's behaviour at compile time.
struct HTTPMethodGET {
    static constexpr Core::HTTPMethod value = Core::HTTPMethod::Get;
};
struct HTTPMethodPUT {
    static constexpr Core::HTTPMethod value = Core::HTTPMethod::Put;
};
struct isDisableCI {
    static constexpr bool value = false;  // no common identifiers in the body
};
struct isDisableZELKEncrypt {
    static constexpr const char* value = "0";  // the "ISCRYPT" header: plain JSON body
};
struct CIRootKeyValue {
    const char* key;
};
inline constexpr CIRootKeyValue CIRootDefault{""};

// A request to a service whose base address comes from Server::table() by
// the default provider's zone, answered by a Response made from the HTTP
// answer. Copies share the typed response and copy the headers.
template <class Response, class Method, class Server, class CI, const CIRootKeyValue& CIRoot>
class ZELKHTTPRequestTemplate : public ProtocolJsonRequest {
public:
    // Sent once on the remote agent's own HTTP client (see ProtocolServiceCore below).
    static constexpr bool sentByRemoteAgent = true;

    Core::URL getUrl() const override {
        ZELKURLSet urls(getDefaultCommonIdentifierProvider(), Server::table());
        return Core::URL(urls.getServerURL() + getAPI());
    }
    Core::HTTPMethod getMethod() const override { return Method::value; }
    std::string getBody() const override { return text_; }
    Core::HTTPHeader getHeader() const override { return header_; }
    std::string getCISubKey() const override { return CIRoot.key; }
    bool useCI() const override { return CI::value; }
    void setHeader(const std::string& name, const std::string& value) override { header_.setValue(name, value); }
    std::vector<std::string> requiredParams() const override { return {}; }
    void onResponse(std::shared_ptr<Core::IHTTPResponse> response) override {
        response_ = std::make_shared<Response>(std::move(response));
    }
    // The request path below the base address.
    virtual std::string getAPI() const = 0;

    // Empty until the answer arrived.
    std::shared_ptr<Response> getResponse() const { return response_; }

    // Chaining forms of the setters: request.withHeader(...).withBodyValue(...).
    ZELKHTTPRequestTemplate& withHeader(const std::string& name, const std::string& value) {
        setHeader(name, value);
        return *this;
    }
    ZELKHTTPRequestTemplate& withBodyValue(const std::string& key, std::any value) {
        setBodyValue(key, std::move(value));
        return *this;
    }

private:
    std::shared_ptr<Response> response_;
    Core::HTTPHeader header_;
};

// Adds "ISCRYPT" with the Encrypt tag's value to the headers sent.
template <class Response, class Method, class Server, class CI, const CIRootKeyValue& CIRoot, class Encrypt>
class ZELKCommonHTTPRequest : public ZELKHTTPRequestTemplate<Response, Method, Server, CI, CIRoot> {
public:
    Core::HTTPHeader getHeader() const override {
        Core::HTTPHeader header = ZELKHTTPRequestTemplate<Response, Method, Server, CI, CIRoot>::getHeader();
        header.setValue("ISCRYPT", Encrypt::value);
        return header;
    }
};

template <class Response, class Method>
using RemoteLaunchRequestBase =
    ZELKCommonHTTPRequest<Response, Method, ServerURL::RemoteLauncherAPI, isDisableCI, CIRootDefault, isDisableZELKEncrypt>;

// GET "/api/game/state": whether a game uses remote launch.
class RemoteLaunchServiceStatusBase : public RemoteLaunchRequestBase<RemoteLaunchServiceStatusResponse, HTTPMethodGET> {
public:
    std::string getAPI() const override { return "/api/game/state"; }
};
class RemoteLaunchServiceStatus : public RemoteLaunchServiceStatusBase {};

// PUT "/api/token/logintoken": an access token at sign-in.
class RemoteLaunchServiceQueryAccessTokenBase
    : public RemoteLaunchRequestBase<RemoteLaunchServiceQueryAccessTokenResponse, HTTPMethodPUT> {
public:
    std::string getAPI() const override { return "/api/token/logintoken"; }
};
class RemoteLaunchServiceQueryAccessToken : public RemoteLaunchServiceQueryAccessTokenBase {};

// PUT "/api/token/logouttoken": a new access token at sign-out or a second sign-in.
class RemoteLauncheSeviceRefreshAccessTokenBase
    : public RemoteLaunchRequestBase<RemoteLauncheSeviceRefreshAccessTokenResponse, HTTPMethodPUT> {
public:
    std::string getAPI() const override { return "/api/token/logouttoken"; }
};
class RemoteLauncheSeviceRefreshAccessToken : public RemoteLauncheSeviceRefreshAccessTokenBase {};

// Sends the prepared request once on the remote agent's HTTP client (no
// mirror, no retry) and returns the answer; transport failures throw.
std::shared_ptr<Core::IHTTPResponse> sendRemoteLaunchRequest(const ProtocolRequest& request);

template <class T>
concept RemoteAgentRequest = requires { requires T::sentByRemoteAgent; };

// The remote agent's requests go out once, on its own HTTP client, instead
// of the launcher's client with its mirror resend.
template <RemoteAgentRequest T>
class ProtocolServiceCore<T> {
public:
    ProtocolServiceCore() : request_(std::make_shared<T>()) {}
    ProtocolServiceCore(ProtocolServiceCore&&) noexcept = default;
    ProtocolServiceCore& operator=(ProtocolServiceCore&&) noexcept = default;
    ProtocolServiceCore(const ProtocolServiceCore&) = delete;
    ProtocolServiceCore& operator=(const ProtocolServiceCore&) = delete;

    const std::shared_ptr<T>& operator->() const { return request_; }
    const std::shared_ptr<T>& getProtocolRequest() const { return request_; }

    // Sends once; HTTP-client and answer-parsing exceptions pass through.
    std::shared_ptr<T> request() {
        request_->prepareBody();
        request_->onResponse(sendRemoteLaunchRequest(*request_));
        return request_;
    }

private:
    std::shared_ptr<T> request_;
};

}  // namespace ZELK::Protocol
