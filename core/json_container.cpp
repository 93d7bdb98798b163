#include "core/json_container.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_events.h"

namespace ZELK::Core {
namespace {

using Json = nlohmann::json;

std::any integerToAny(std::int64_t value) {
    if (value >= INT_MIN && value <= INT_MAX) return static_cast<int>(value);
    return static_cast<long long>(value);
}

// Builds the payload tree from the parser's events, so no intermediate
// document is held.
class PayloadBuilder : public JsonEvents {
public:
    using Object = std::map<std::string, std::any>;
    using Array = std::vector<std::any>;

    // The finished document: one of an object, an array or a single value.
    enum class Kind { None, Object, Array, Value };
    Kind kind() const { return kind_; }
    Object& object() { return rootObject_; }
    Array& array() { return rootArray_; }
    std::any& value() { return rootValue_; }

    void null() override { put(nullptr); }
    void boolean(bool value) override { put(value); }
    void integer(std::int64_t value) override { put(integerToAny(value)); }
    // Beyond the signed range: the 64 bits are kept.
    void unsignedInteger(std::uint64_t value) override { put(static_cast<long long>(value)); }
    void floating(double value) override { put(value); }
    // Copied, not moved: the lexer then keeps its grown buffer for the next
    // token, and each text costs one allocation of its own size.
    void text(std::string& value) override { put(std::string(value)); }

    void startObject() override { open_.emplace_back().isObject = true; }
    void key(std::string& key) override { open_.back().key = key; }
    void endObject() override { close(); }
    void startArray() override { open_.emplace_back().isObject = false; }
    void endArray() override { close(); }

private:
    struct Frame {
        bool isObject = false;
        Object object;
        Array array;
        std::string key;  // the member whose value comes next
    };

    // Ends the innermost container: it becomes a value of its parent, or the
    // document when it was the outermost.
    void close() {
        Frame done = std::move(open_.back());
        open_.pop_back();
        if (!open_.empty()) {
            if (done.isObject) {
                put(std::move(done.object));
            } else {
                put(std::move(done.array));
            }
            return;
        }
        if (done.isObject) {
            rootObject_ = std::move(done.object);
            kind_ = Kind::Object;
        } else {
            rootArray_ = std::move(done.array);
            kind_ = Kind::Array;
        }
    }

    template <class T>
    void put(T&& value) {
        if (open_.empty()) {
            rootValue_ = std::forward<T>(value);
            kind_ = Kind::Value;
            return;
        }
        Frame& parent = open_.back();
        // Of a repeated key the last value stands, as with the library's own parser.
        if (parent.isObject) {
            parent.object.insert_or_assign(std::move(parent.key), std::any(std::forward<T>(value)));
        } else {
            parent.array.emplace_back(std::forward<T>(value));
        }
    }

    std::vector<Frame> open_;  // at most kMaxJsonNesting deep
    Kind kind_ = Kind::None;
    Object rootObject_;
    Array rootArray_;
    std::any rootValue_;
};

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

JsonContainer::JsonContainer() : root_(std::make_shared<Members>()) {}

JsonContainer::JsonContainer(const std::string& jsonText) : JsonContainer() {
    if (jsonText.empty()) return;
    PayloadBuilder builder;
    parseJsonEvents(jsonText, builder);
    Members& root = *root_;
    switch (builder.kind()) {
    case PayloadBuilder::Kind::Object: root = std::move(builder.object()); break;
    case PayloadBuilder::Kind::Array: {
        PayloadBuilder::Array& elements = builder.array();
        for (std::size_t i = 0; i < elements.size(); ++i) root.emplace(std::to_string(i), std::move(elements[i]));
        break;
    }
    case PayloadBuilder::Kind::Value:
        if (builder.value().type() != typeid(std::nullptr_t)) root.emplace("", std::move(builder.value()));
        break;
    case PayloadBuilder::Kind::None: break;
    }
}

JsonContainer::JsonContainer(const std::map<std::string, std::string>& values) : JsonContainer() {
    for (const auto& [key, value] : values) root_->emplace(key, value);
}

JsonContainer::JsonContainer(const std::map<std::string, std::any>& root) : root_(std::make_shared<Members>(root)) {}

JsonContainer::JsonContainer(const JsonContainer& other) = default;

JsonContainer::~JsonContainer() = default;

void JsonContainer::operator=(const JsonContainer& other) {
    if (this != &other) root_ = other.root_;
}

// A writer is alone on this container, so a count of one cannot grow while
// the tree is changed; a tree seen as shared is copied, and reading it for
// the copy is safe beside the other containers' readers.
JsonContainer::Members& JsonContainer::members() {
    if (root_.use_count() > 1) root_ = std::make_shared<Members>(*root_);
    return *root_;
}

void JsonContainer::set(const std::string& key, std::any value) { members()[key] = std::move(value); }

std::any JsonContainer::get(const std::string& key) const {
    const std::any* value = find(key);
    return value ? *value : std::any();
}

const std::any* JsonContainer::find(const std::string& key) const {
    const auto it = root_->find(key);
    return it == root_->end() ? nullptr : &it->second;
}

void JsonContainer::erase(const std::string& key) {
    if (root_->count(key)) members().erase(key);
}

void JsonContainer::clear() {
    if (root_.use_count() > 1) {
        root_ = std::make_shared<Members>();
    } else {
        root_->clear();
    }
}

std::vector<std::string> JsonContainer::keys() const {
    std::vector<std::string> result;
    result.reserve(root_->size());
    for (const auto& entry : *root_) result.push_back(entry.first);
    return result;
}

std::map<std::string, std::any> JsonContainer::root() const { return *root_; }

int JsonContainer::size() const { return static_cast<int>(root_->size()); }

std::string JsonContainer::serialize() const { return mapToJson(*root_).dump(); }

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
