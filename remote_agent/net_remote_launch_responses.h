#pragma once

#include <memory>

#include "protocol/protocol_response.h"
#include "protocol/zelk_json.h"

namespace ZELK::Protocol {

// One JSON value with lookups by dotted path ("data.token").
class ZELKNamedJsonObject {
public:
    ZELKNamedJsonObject() = default;
    explicit ZELKNamedJsonObject(Core::ZELKJson value) : value_(std::move(value)) {}

    // Whether every step of the path exists, each one inside an object.
    bool hasPath(const char* path) const;
    // A copy of the value at the path; Null when a step is missing.
    Core::ZELKJson getValue(const char* path) const;
    // The text at the path when it is a String; "" otherwise.
    std::string getStringValue(const char* path) const { return getValue(path).getString(); }

protected:
    Core::ZELKJson value_;
};

// The base of the remote-launch answers: the decoded, parsed body with path
// lookups. A body that is not JSON text makes the constructor throw; an empty
// body or one that fails the encrypted-body check gives a Null value. Built
// and read on the thread that sent the request.
class ZELKCommonHTTPResponse : public ProtocolJsonResponse, public ZELKNamedJsonObject {
public:
    explicit ZELKCommonHTTPResponse(std::shared_ptr<Core::IHTTPResponse> response);
    ~ZELKCommonHTTPResponse() override;

    // 200 <= status <= 399.
    virtual bool isHTTPSuccess() const;
    // "result_code" present and 0 (null counts as 0) or 200. A code that is
    // not a JSON integer in the 32-bit range is a failed answer.
    virtual bool isSuccess() const;
    // The integer at "result_code" / "code"; 0 when absent or null, -1 when
    // it is not a JSON integer in the 32-bit range.
    int getResultCode() const;
    int getCode() const;
};

// The game-state answer: success for "code" 100 or 101.
class RemoteLaunchServiceStatusResponse : public ZELKCommonHTTPResponse {
public:
    using ZELKCommonHTTPResponse::ZELKCommonHTTPResponse;
    bool isSuccess() const override;
};

// The token answers: success for "code" 100 only.
class RemoteLaunchServiceQueryAccessTokenResponse : public ZELKCommonHTTPResponse {
public:
    using ZELKCommonHTTPResponse::ZELKCommonHTTPResponse;
    bool isSuccess() const override;
};

class RemoteLauncheSeviceRefreshAccessTokenResponse : public ZELKCommonHTTPResponse {
public:
    using ZELKCommonHTTPResponse::ZELKCommonHTTPResponse;
    bool isSuccess() const override;
};

// The "data" member of an answer.
class RemoteLaunchServiceStatusObject : public ZELKNamedJsonObject {
public:
    explicit RemoteLaunchServiceStatusObject(const ZELKNamedJsonObject& response)
        : ZELKNamedJsonObject(response.getValue("data")) {}
    virtual ~RemoteLaunchServiceStatusObject() = default;
};

class RemoteLauncheSeviceAccessTokenObject : public ZELKNamedJsonObject {
public:
    explicit RemoteLauncheSeviceAccessTokenObject(const ZELKNamedJsonObject& response)
        : ZELKNamedJsonObject(response.getValue("data")) {}
    virtual ~RemoteLauncheSeviceAccessTokenObject() = default;
};

}  // namespace ZELK::Protocol
