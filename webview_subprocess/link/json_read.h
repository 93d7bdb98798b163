#pragma once

// Typed reads of members of JSON the link carries, which come from Chromium
// and from pages: a member of the wrong type reads as absent instead of
// throwing, and parsing never throws. Header-only over nlohmann::json; its
// users link the JSON library themselves.

#include "webview_subprocess/link/link_frame.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZELK::EngineLink {

// The parsed frame, or a discarded value when it is not JSON. Lone UTF-16
// surrogate escapes, which Chromium writes for page strings, become U+FFFD.
inline nlohmann::json parseFrame(std::string_view frame) {
    const std::string fixed = replaceLoneSurrogates(frame);
    return nlohmann::json::parse(fixed, nullptr, false);
}

// The JSON text of `value`. Strings of a page, a path or a screen's script
// may hold bytes that are not UTF-8: each becomes U+FFFD instead of ending
// the writer with an exception.
inline std::string dumpText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The member `name` of `object` when it is an object; else an empty object.
inline const nlohmann::json& objectMember(const nlohmann::json& object, const char* name) {
    static const nlohmann::json empty = nlohmann::json::object();
    if (!object.is_object()) return empty;
    const auto it = object.find(name);
    return it != object.end() && it->is_object() ? *it : empty;
}

inline std::optional<std::string> stringMember(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

inline std::string textMember(const nlohmann::json& object, const char* name) {
    return stringMember(object, name).value_or(std::string());
}

// An integral member within [low, high]; floats and out-of-range values are absent.
inline std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* name,
                                                 std::int64_t low = INT64_MIN, std::int64_t high = INT64_MAX) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const std::uint64_t value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX) || static_cast<std::int64_t>(value) > high) return std::nullopt;
        return static_cast<std::int64_t>(value) < low ? std::nullopt : std::optional<std::int64_t>(value);
    }
    if (!it->is_number_integer()) return std::nullopt;
    const std::int64_t value = it->get<std::int64_t>();
    if (value < low || value > high) return std::nullopt;
    return value;
}

inline bool flagMember(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return false;
    const auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace ZELK::EngineLink
