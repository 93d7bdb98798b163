#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json_container.h"
#include "protocol/http_response.h"
#include "protocol/zelk_json.h"

namespace ZELK::Protocol {

// An HTTP response whose body has been parsed, as a container and as a JSON
// value. Built once on the thread that sent the request; may then be read
// from any thread. The JSON value is made by its parser on the first
// getBodyJson, so a response whose reader only wants the contents (a file
// list of 100,000 entries) is parsed once.
class ProtocolJsonResponse : public Core::HTTPResponse {
public:
    using ContainerParser = std::function<Core::JsonContainer(std::shared_ptr<Core::IHTTPResponse>)>;
    using JsonParser = std::function<Core::ZELKJson(const Core::HTTPResponse&)>;

    // The container parser's exception leaves the constructor, the JSON
    // parser's leaves getBodyJson (which then tries again on its next call).
    ProtocolJsonResponse(std::shared_ptr<Core::IHTTPResponse> response, ContainerParser parser, JsonParser jsonParser);
    ProtocolJsonResponse(const ProtocolJsonResponse& other);
    ~ProtocolJsonResponse() override;

    // Null without a JSON parser.
    const Core::ZELKJson& getBodyJson() const;
    Core::JsonContainer getContents() const { return contents_; }

protected:
    void setContent(const Core::JsonContainer& contents);

private:
    std::string text_;
    Core::JsonContainer contents_;
    // Held while the JSON value is made. Not std::call_once: its retry after
    // a throwing parser hangs where pthread_once is intercepted, as under
    // ThreadSanitizer.
    mutable std::mutex bodyJsonMutex_;
    mutable bool bodyJsonMade_ = false;  // guarded by bodyJsonMutex_
    mutable Core::ZELKJson bodyJson_;    // set once, under bodyJsonMutex_
    JsonParser jsonParser_;
};

// The body text, opened when the headers mark it encrypted ("ISCRYPT" 1 with
// "TIMESTAMP" and "SIGNATURE"); no value when such a body is incomplete or
// its signature differs. The key derives from the time stamp sent with the
// body, so this is an encoding, not a protection: the transport's TLS is what
// protects the exchange. A ciphertext that does not decrypt throws.
std::optional<std::string> decodeResponseBody(const Core::HTTPResponse& response);
// The decoded body as JSON; Null on any failure.
Core::ZELKJson DefaultResponseJsonParser(const Core::HTTPResponse& response);
// The decoded body as a container; empty without a value; parse and
// decryption errors leave the function.
Core::JsonContainer DefaultResponseParser(const std::shared_ptr<Core::IHTTPResponse>& response);

// Lenient conversions of a member read with JsonContainer::get.
void assignAnyValue(const std::any* value, int& out);
void assignAnyValue(const std::any* value, Core::JsonContainer& out);
void assignAnyValue(const std::any* value, Core::JsonArrayContainer& out);
void assignAnyValue(const std::any* value, std::string& out);
// An int unchanged; a long long up to 4294967295 truncated to 32 bits;
// larger throws std::exception("the value is over unsigned int max"); any
// other kind 0.
uint32_t getUnsignedValue(const std::any& value);

// Readers for members of parsed bodies.
namespace Read {
using Object = std::map<std::string, std::any>;
using Array = std::vector<std::any>;
// A required member: throws std::out_of_range("invalid map<K, T> key").
const std::any& at(const Object& object, const std::string& key);
std::string text(const std::any& value);    // lenient: "" for other kinds
std::string strictText(const std::any& value);  // throws std::bad_any_cast
Object object(const std::any& value);       // lenient: {} for other kinds
Array array(const std::any& value);         // lenient: [] for other kinds
int integer(const std::any& value);         // lenient: 0 unless a 32-bit int
}  // namespace Read

// The base of the launcher responses: successful exactly when the status was
// 200. The status code is -1 before it is read and -100 when a required
// member was missing. A non-200 answer keeps its status even when its body
// is no JSON.
class LauncherResponse : public ProtocolJsonResponse {
public:
    // No response keeps a document tree of its body (getContents is empty):
    // each reads the members it uses as the text is parsed.
    explicit LauncherResponse(std::shared_ptr<Core::IHTTPResponse> response);
    // For a response that reads a 200 answer's body itself, whose parse
    // errors it meets there.
    struct ReadsOwnBody {};
    LauncherResponse(std::shared_ptr<Core::IHTTPResponse> response, ReadsOwnBody);
    ~LauncherResponse() override;

    bool isSuccess() const { return success_; }
    int getStatusCode() const { return statusCode_; }
    void setSuccess(bool success) { success_ = success; }
    void setStatusCode(int code) { statusCode_ = code; }

protected:
    // Logs "<prefix><what>", marks the response unreadable (-100).
    void failParse(const char* prefix, const std::exception& e);

private:
    LauncherResponse(std::shared_ptr<Core::IHTTPResponse> response, bool ownReader);

    bool success_ = false;
    int statusCode_ = -1;
};

}  // namespace ZELK::Protocol
