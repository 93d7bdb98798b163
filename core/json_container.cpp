#include "core/json_container.h"

#include <climits>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace ZELK::Core {
namespace {

using Json = nlohmann::json;

// Payloads are converted, copied and destroyed recursively: a server body
// nested deeper than this would exhaust the stack, so it counts as malformed.
constexpr int kMaxNestingDepth = 512;

bool refuseDeepNesting(int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxNestingDepth) {
        throw Json::parse_error::create(101, 0, "JSON nested deeper than 512 levels", nullptr);
    }
    return true;
}

// A number beyond a double's range leaves the library as out_of_range (406);
// for the container's callers it is malformed text like any other.
Json parseDocument(const std::string& text) {
    try {
        return Json::parse(text, refuseDeepNesting, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const Json::out_of_range& e) {
        throw Json::parse_error::create(101, 0, e.what(), nullptr);
    }
}

std::any toAny(const Json& value);

std::map<std::string, std::any> objectToMap(const Json& object) {
    std::map<std::string, std::any> result;
    for (auto it = object.begin(); it != object.end(); ++it) result.emplace(it.key(), toAny(it.value()));
    return result;
}

std::vector<std::any> arrayToVector(const Json& array) {
    std::vector<std::any> result;
    result.reserve(array.size());
    for (const Json& element : array) result.push_back(toAny(element));
    return result;
}

std::any integerToAny(std::int64_t value) {
    if (value >= INT_MIN && value <= INT_MAX) return static_cast<int>(value);
    return static_cast<long long>(value);
}

std::any toAny(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: return objectToMap(value);
    case Json::value_t::array: return arrayToVector(value);
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return integerToAny(value.get<std::int64_t>());
    // An unsigned value beyond the signed range keeps its 64 bits.
    case Json::value_t::number_unsigned: {
        const std::uint64_t unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue <= static_cast<std::uint64_t>(INT_MAX)) return static_cast<int>(unsignedValue);
        return static_cast<long long>(unsignedValue);
    }
    case Json::value_t::number_float: return value.get<double>();
    default: return nullptr;
    }
}

std::optional<Json> fromAny(const std::any& value);

Json mapToJson(const std::map<std::string, std::any>& map) {
    Json result;  // null until the first accepted member
    for (const auto& [key, payload] : map) {
        if (std::optional<Json> converted = fromAny(payload)) result[key] = std::move(*converted);
    }
    return result;
}

Json vectorToJson(const std::vector<std::any>& vector) {
    Json result = Json::array();
    for (const std::any& payload : vector) {
        if (std::optional<Json> converted = fromAny(payload)) result.push_back(std::move(*converted));
    }
    return result;
}

// Matches the exact payload type; anything else is not representable.
std::optional<Json> fromAny(const std::any& value) {
    const std::type_info& type = value.type();
    if (type == typeid(std::string)) return Json(std::any_cast<const std::string&>(value));
    if (type == typeid(const char*)) {
        const char* text = std::any_cast<const char*>(value);
        if (text == nullptr) return std::nullopt;
        return Json(text);
    }
    if (type == typeid(bool)) return Json(std::any_cast<bool>(value));
    if (type == typeid(int)) return Json(std::any_cast<int>(value));
    if (type == typeid(long)) return Json(std::any_cast<long>(value));
    if (type == typeid(long long)) return Json(std::any_cast<long long>(value));
    if (type == typeid(double)) return Json(std::any_cast<double>(value));
    if (type == typeid(std::nullptr_t)) return Json(nullptr);
    if (type == typeid(std::vector<std::any>))
        return vectorToJson(std::any_cast<const std::vector<std::any>&>(value));
    if (type == typeid(std::map<std::string, std::any>))
        return mapToJson(std::any_cast<const std::map<std::string, std::any>&>(value));
    return std::nullopt;
}

}  // namespace

JsonContainer::JsonContainer() = default;

JsonContainer::JsonContainer(const std::string& jsonText) {
    if (jsonText.empty()) return;
    const Json parsed = parseDocument(jsonText);
    switch (parsed.type()) {
    case Json::value_t::object: root_ = objectToMap(parsed); break;
    case Json::value_t::array:
        for (std::size_t i = 0; i < parsed.size(); ++i) root_.emplace(std::to_string(i), toAny(parsed[i]));
        break;
    case Json::value_t::null: break;
    default: root_.emplace("", toAny(parsed)); break;
    }
}

JsonContainer::JsonContainer(const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) root_.emplace(key, value);
}

JsonContainer::JsonContainer(const std::map<std::string, std::any>& root) : root_(root) {}

JsonContainer::JsonContainer(const JsonContainer& other) = default;

JsonContainer::~JsonContainer() = default;

void JsonContainer::operator=(const JsonContainer& other) {
    if (this != &other) root_ = other.root_;
}

void JsonContainer::set(const std::string& key, std::any value) { root_[key] = std::move(value); }

std::any JsonContainer::get(const std::string& key) const {
    const auto it = root_.find(key);
    return it == root_.end() ? std::any() : it->second;
}

void JsonContainer::erase(const std::string& key) { root_.erase(key); }

void JsonContainer::clear() { root_.clear(); }

std::vector<std::string> JsonContainer::keys() const {
    std::vector<std::string> result;
    result.reserve(root_.size());
    for (const auto& entry : root_) result.push_back(entry.first);
    return result;
}

std::map<std::string, std::any> JsonContainer::root() const { return root_; }

int JsonContainer::size() const { return static_cast<int>(root_.size()); }

std::string JsonContainer::serialize() const { return mapToJson(root_).dump(); }

JsonArrayContainer::JsonArrayContainer() = default;

JsonArrayContainer::JsonArrayContainer(const std::vector<std::any>& elements) : elements_(elements) {}

JsonArrayContainer::JsonArrayContainer(const std::vector<std::map<std::string, std::any>>& objects) {
    elements_.reserve(objects.size());
    for (const auto& object : objects) elements_.emplace_back(object);
}

JsonArrayContainer::JsonArrayContainer(const JsonArrayContainer&) = default;
JsonArrayContainer::JsonArrayContainer(JsonArrayContainer&&) noexcept = default;
JsonArrayContainer& JsonArrayContainer::operator=(const JsonArrayContainer&) = default;
JsonArrayContainer& JsonArrayContainer::operator=(JsonArrayContainer&&) noexcept = default;
JsonArrayContainer::~JsonArrayContainer() = default;

std::string JsonArrayContainer::serialize() const { return vectorToJson(elements_).dump(); }

}  // namespace ZELK::Core
