#include "remote_agent/net_remote_launch_responses.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/logger.h"
#include "remote_agent/net_json_redaction.h"

namespace ZELK::Protocol {

namespace {

std::vector<std::string> steps(const char* path) {
    std::vector<std::string> out;
    std::string current;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '.') {
            out.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

// The value at the path, or null when a step is missing.
const Core::ZELKJson* find(const Core::ZELKJson& root, const char* path) {
    const Core::ZELKJson* at = &root;
    for (const std::string& step : steps(path)) {
        const Core::ZELKJson::Object* members = at->object();
        if (members == nullptr) return nullptr;
        auto it = members->find(step);
        if (it == members->end()) return nullptr;
        at = &it->second;
    }
    return at == &root ? nullptr : at;
}

// What getCode and getResultCode give for a code that cannot be read; no
// answer table knows it.
constexpr int kUnreadableCode = -1;

// The code at the path: 0 when absent or null, the value of a JSON integer
// within the 32-bit signed range, and no value for anything else (a text, a
// fraction, a boolean, a container, an integer out of range), so that no such
// answer can pass for a success code.
std::optional<int> codeAt(const ZELKNamedJsonObject& object, const char* path) {
    const Core::ZELKJson value = object.getValue(path);
    if (value.isNull()) return 0;
    if (value.getType() != Core::ZELKJson::Type::Integer) return std::nullopt;
    const std::int64_t code = value.getInteger();
    if (code < std::numeric_limits<int>::min() || code > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(code);
}

// A token answer succeeds only with a non-null "code" of 100.
bool isTokenSuccess(const ZELKNamedJsonObject& object) {
    return object.hasPath("code") && !object.getValue("code").isNull() && codeAt(object, "code") == 100;
}

}  // namespace

bool ZELKNamedJsonObject::hasPath(const char* path) const { return find(value_, path) != nullptr; }

Core::ZELKJson ZELKNamedJsonObject::getValue(const char* path) const {
    const Core::ZELKJson* at = find(value_, path);
    return at == nullptr ? Core::ZELKJson() : *at;
}

ZELKCommonHTTPResponse::ZELKCommonHTTPResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : ProtocolJsonResponse(std::move(response), DefaultResponseParser, DefaultResponseJsonParser),
      ZELKNamedJsonObject(getBodyJson()) {
    Core::Logger::Log("##<<<response>>>##");
    // Tokens in the answer never reach the trace.
    Core::Logger::Log(Core::redactedJsonText(value_));
}

ZELKCommonHTTPResponse::~ZELKCommonHTTPResponse() = default;

bool ZELKCommonHTTPResponse::isHTTPSuccess() const {
    const int code = getHTTPStatus().getCode();
    return code >= 200 && code <= 399;
}

bool ZELKCommonHTTPResponse::isSuccess() const {
    if (!hasPath("result_code")) return false;
    const std::optional<int> code = codeAt(*this, "result_code");
    return code == 0 || code == 200;
}

int ZELKCommonHTTPResponse::getResultCode() const { return codeAt(*this, "result_code").value_or(kUnreadableCode); }
int ZELKCommonHTTPResponse::getCode() const { return codeAt(*this, "code").value_or(kUnreadableCode); }

bool RemoteLaunchServiceStatusResponse::isSuccess() const {
    if (!hasPath("code")) return false;
    const std::optional<int> code = codeAt(*this, "code");
    return code == 100 || code == 101;
}

bool RemoteLaunchServiceQueryAccessTokenResponse::isSuccess() const { return isTokenSuccess(*this); }
bool RemoteLauncheSeviceRefreshAccessTokenResponse::isSuccess() const { return isTokenSuccess(*this); }

}  // namespace ZELK::Protocol
