#include "core/json_container.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ZELK::Core {
namespace {

using Json = nlohmann::json;

// Payloads are copied and destroyed recursively: a server body nested deeper
// than this would exhaust the stack, so it counts as malformed.
constexpr std::size_t kMaxNestingDepth = 512;

std::any integerToAny(std::int64_t value) {
    if (value >= INT_MIN && value <= INT_MAX) return static_cast<int>(value);
    return static_cast<long long>(value);
}

// An unsigned value beyond the signed range keeps its 64 bits.
std::any unsignedToAny(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(INT_MAX)) return static_cast<int>(value);
    return static_cast<long long>(value);
}

// Builds the payload tree straight from the parser's events, so a parse runs
// in time linear in the text (the library's callback parser rescans a parent
// array after every element it closes) and no intermediate document is held.
// Containers still open sit on a stack bounded by kMaxNestingDepth.
class PayloadBuilder {
public:
    using Object = std::map<std::string, std::any>;
    using Array = std::vector<std::any>;

    // The finished document: one of an object, an array or a single value.
    enum class Kind { None, Object, Array, Value };
    Kind kind() const { return kind_; }
    Object& object() { return rootObject_; }
    Array& array() { return rootArray_; }
    std::any& value() { return rootValue_; }

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(integerToAny(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(unsignedToAny(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    // Copied, not moved: the lexer then keeps its grown buffer for the next
    // token, and each text costs one allocation of its own size.
    bool string(Json::string_t& value) { return put(std::string(value)); }
    bool binary(Json::binary_t&) { return put(nullptr); }  // never produced by JSON text

    bool start_object(std::size_t) { return open(true); }
    bool key(Json::string_t& key) {
        open_.back().key = key;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    // A number beyond a double's range arrives as out_of_range (406); for
    // the container's callers it is malformed text like any other.
    [[noreturn]] bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        if (const auto* parseError = dynamic_cast<const Json::parse_error*>(&error)) throw *parseError;
        throw Json::parse_error::create(101, position, error.what(), nullptr);
    }

private:
    struct Frame {
        bool isObject = false;
        Object object;
        Array array;
        std::string key;  // the member whose value comes next
    };

    bool open(bool isObject) {
        if (open_.size() >= kMaxNestingDepth) {
            throw Json::parse_error::create(101, 0, "JSON nested deeper than 512 levels", nullptr);
        }
        open_.emplace_back().isObject = isObject;
        return true;
    }

    // Ends the innermost container: it becomes a value of its parent, or the
    // document when it was the outermost.
    bool close() {
        Frame done = std::move(open_.back());
        open_.pop_back();
        if (!open_.empty()) return done.isObject ? put(std::move(done.object)) : put(std::move(done.array));
        if (done.isObject) {
            rootObject_ = std::move(done.object);
            kind_ = Kind::Object;
        } else {
            rootArray_ = std::move(done.array);
            kind_ = Kind::Array;
        }
        return true;
    }

        template <class T>
    bool put(T&& value) {
        if (open_.empty()) {
            rootValue_ = std::forward<T>(value);
            kind_ = Kind::Value;
            return true;
        }
        Frame& parent = open_.back();
        // Of a repeated key the last value stands, as with the library's own parser.
        if (parent.isObject) {
            parent.object.insert_or_assign(std::move(parent.key), std::any(std::forward<T>(value)));
        } else {
            parent.array.emplace_back(std::forward<T>(value));
        }
        return true;
    }

    std::vector<Frame> open_;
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
    Json::sax_parse(jsonText, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true,
                    /*ignore_comments=*/false);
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
