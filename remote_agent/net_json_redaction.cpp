/*
 * Converts a ZELKJson tree into nlohmann::json recursively, swapping the values of secret-named
 * members on the way, and dumps the result as compact text for logs. redactedPayloadText parses
 * received text first, so text that fails to parse or parses to null yields only a length
 * placeholder.
 */
#include "remote_agent/net_json_redaction.h"

#include <nlohmann/json.hpp>

namespace ZELK::Core {

namespace {

// Exact, case-sensitive match: a member named "Token" is kept.
bool isSecretKey(const std::string& key) { return key == "token" || key == "web_idp_token"; }

nlohmann::json toJson(const ZELKJson& value) {
    switch (value.getType()) {
        case ZELKJson::Type::String: return value.getString();
        case ZELKJson::Type::Double: return value.getNumber();
        case ZELKJson::Type::Integer: return value.getInteger();
        case ZELKJson::Type::Bool: return value.getBool();
        case ZELKJson::Type::Object: {
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [key, member] : *value.object()) {
                // A secret member is replaced whatever its type, so content nested under it is
                // never visited.
                out[key] = isSecretKey(key) ? nlohmann::json("<redacted>") : toJson(member);
            }
            return out;
        }
        case ZELKJson::Type::Array: {
            nlohmann::json out = nlohmann::json::array();
            for (const ZELKJson& element : *value.array()) out.push_back(toJson(element));
            return out;
        }
        // Null and any other type become JSON null.
        default: return nullptr;
    }
}

}  // namespace

std::string redactedJsonText(const ZELKJson& value) {
    if (value.getType() != ZELKJson::Type::Object && value.getType() != ZELKJson::Type::Array) return {};
    // replace substitutes invalid UTF-8 in strings instead of throwing, so a log line never fails
    // on bad bytes.
    return toJson(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string redactedPayloadText(const std::string& text) {
    try {
        ZELKJson value = ZELKJson::parse(text);
        // A non-null scalar such as 42 gets the empty text from redactedJsonText, while "null"
        // falls to the placeholder "<4 bytes, not JSON>".
        if (!value.isNull()) return redactedJsonText(value);
    } catch (const ZELKJsonException&) {
    }
    return std::string(1, '<').append(std::to_string(text.size())).append(" bytes, not JSON>");
}

}  // namespace ZELK::Core
