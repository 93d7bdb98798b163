#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/http_header.h"
#include "core/json_container.h"
#include "protocol/common_identifier.h"
#include "protocol/http_request.h"
#include "protocol/http_response.h"
#include "core/url.h"

namespace ZELK::Protocol {

// Describes one server call: address, method, headers, body, query
// parameters, and how the HTTP answer becomes the request's response.
// Used by one thread at a time (the thread that sends it).
class ProtocolRequest {
public:
    ProtocolRequest();
    ProtocolRequest(const ProtocolRequest& other);
    ProtocolRequest(ProtocolRequest&& other) noexcept;
    ProtocolRequest& operator=(const ProtocolRequest& other);
    ProtocolRequest& operator=(ProtocolRequest&& other) noexcept;
    virtual ~ProtocolRequest();

    virtual Core::URL getUrl() const = 0;
    virtual Core::HTTPMethod getMethod() const = 0;
    virtual std::string getBody() const = 0;
    virtual Core::HTTPHeader getHeader() const = 0;
    // The body key under which the common identifiers are nested.
    virtual std::string getCISubKey() const = 0;
    // Whether the body gets the common identifiers.
    virtual bool useCI() const = 0;
    virtual void setUrlParam(const std::map<std::string, std::string>& parameters);
    virtual void setHeader(const std::string& name, const std::string& value) = 0;
    virtual std::map<std::string, std::string> getURLParameters() const;
    virtual std::vector<std::string> requiredParams() const = 0;
    // Turns the HTTP answer into the request's response object.
    virtual void onResponse(std::shared_ptr<Core::IHTTPResponse> response) = 0;
    virtual void setTimeout(std::shared_ptr<Core::HTTPRequest> request) const;
    // The mirror address of getUrl(), or a default URL when it has none.
    virtual Core::URL getMirrorUrl() const;
    virtual void prepareBody() = 0;

    void setCommonIdentifierProvider(std::weak_ptr<ICommonIdentifierProvider> provider);
    static std::weak_ptr<ICommonIdentifierProvider> getDefaultCommonIdentifierProvider();
    static void setDefaultCommonIdentifierProvider(std::weak_ptr<ICommonIdentifierProvider> provider);

protected:
    // The request's own provider while it lives, else the default one.
    std::weak_ptr<ICommonIdentifierProvider> getCommonIdentifierProvider() const;

    Core::JsonContainer container_;  // the JSON body values
    std::string text_;               // the serialised body

private:
    std::map<std::string, std::string> urlParameters_;
    std::weak_ptr<ICommonIdentifierProvider> provider_;
};

// A request whose body is a JSON object built from its body values.
class ProtocolJsonRequest : public ProtocolRequest {
public:
    ProtocolJsonRequest() = default;
    ProtocolJsonRequest(const ProtocolJsonRequest&) = default;
    ProtocolJsonRequest(ProtocolJsonRequest&&) noexcept = default;
    ProtocolJsonRequest& operator=(const ProtocolJsonRequest&) = default;
    ProtocolJsonRequest& operator=(ProtocolJsonRequest&&) noexcept = default;
    ~ProtocolJsonRequest() override = default;

    // Serialises the body values (with the common identifiers when useCI())
    // into the body text.
    void prepareBody() override;
    void setBodyValue(const std::string& key, std::any value);
};

}  // namespace ZELK::Protocol
