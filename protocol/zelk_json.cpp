/*
 * Builds ZELKJson values and parses text into them through nlohmann::json. ZELKJson is a tagged
 * union whose string, object and array kinds own a heap payload. parse hands the parsed document
 * to convert, which walks it recursively and copies each value into the matching kind. Copies
 * clone the payload through clonePayload, moves take the pointer and leave the source Null, and
 * release frees it according to type_, so each payload has one owner. Accessors never throw on a
 * kind mismatch; the index operators and push_back convert the value instead and discard what it
 * held.
 */
#include "protocol/zelk_json.h"

#include <nlohmann/json.hpp>

namespace ZELK::Core {

namespace {

// Conversion, copying and destruction of a value recurse once per level, so
// a server's body nested deeper than this is refused instead of overflowing
// the thread's stack. Real documents stay far below it.
constexpr size_t kMaxNestingDepth = 512;

// Appends the converted value to `out`; binary and discarded values give
// nothing, so the caller makes no member for them.
bool convert(const nlohmann::json& value, ZELKJson& out, size_t depth = 0) {
    using T = nlohmann::json::value_t;
    // Only containers are checked, so a scalar at depth 512 is still accepted. The top call starts
    // at 0, so 512 nested containers pass and the 513th throws.
    if (depth >= kMaxNestingDepth && (value.is_object() || value.is_array())) {
        throw ZELKJsonException("JSON nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
    }
    switch (value.type()) {
        case T::null: out = ZELKJson(); return true;
        case T::boolean: out = ZELKJson(value.get<bool>()); return true;
        case T::number_integer: out = ZELKJson::makeInteger(value.get<int64_t>()); return true;
        case T::number_unsigned: out = ZELKJson::makeInteger(static_cast<int64_t>(value.get<uint64_t>())); return true;
        case T::number_float: out = ZELKJson::makeDouble(value.get<double>()); return true;
        case T::string: out = ZELKJson(value.get<std::string>()); return true;
        case T::object: {
            out = ZELKJson::makeObject();
            for (auto it = value.begin(); it != value.end(); ++it) {
                ZELKJson member;
                if (convert(it.value(), member, depth + 1)) out[it.key()] = std::move(member);
            }
            return true;
        }
        case T::array: {
            out = ZELKJson::makeArray();
            size_t index = 0;
            for (const auto& element : value) {
                ZELKJson item;
                // index advances only for kept elements, so a dropped element leaves no gap: [a,
                // <binary>, b] becomes the two-element array [a, b]. Each out[index] grows the
                // array by one.
                if (convert(element, item, depth + 1)) out[index++] = std::move(item);
            }
            return true;
        }
        default: return false;
    }
}

}  // namespace

ZELKJson::ZELKJson() = default;
// A null pointer gives an empty string rather than reaching std::string's constructor.
ZELKJson::ZELKJson(const char* text) : type_(Type::String) { payload_.string = new std::string(text ? text : ""); }
ZELKJson::ZELKJson(std::string text) : type_(Type::String) { payload_.string = new std::string(std::move(text)); }
ZELKJson::ZELKJson(bool value) : type_(Type::Bool) { payload_.boolean = value; }

ZELKJson::ZELKJson(const ZELKJson& other) : payload_(clonePayload(other.type_, other.payload_)), type_(other.type_) {}

ZELKJson::ZELKJson(ZELKJson&& other) noexcept : payload_(other.payload_), type_(other.type_) {
    // Zeroing the payload and marking the source Null means its destructor releases nothing, so
    // the pointer keeps a single owner.
    other.payload_.word = 0;
    other.type_ = Type::Null;
}

ZELKJson& ZELKJson::operator=(const ZELKJson& other) {
    if (this == &other) return *this;
    // Copy first: `other` may live inside this value.
    Payload copy = clonePayload(other.type_, other.payload_);
    Type type = other.type_;
    release();
    payload_ = copy;
    type_ = type;
    return *this;
}

ZELKJson& ZELKJson::operator=(ZELKJson&& other) noexcept {
    if (this == &other) return *this;
    // Take the source first: it may live inside this value.
    Payload taken = other.payload_;
    Type type = other.type_;
    other.payload_.word = 0;
    other.type_ = Type::Null;
    release();
    payload_ = taken;
    type_ = type;
    return *this;
}

ZELKJson::~ZELKJson() { release(); }

ZELKJson ZELKJson::makeObject() {
    ZELKJson v;
    v.type_ = Type::Object;
    v.payload_.object = new Object();
    return v;
}

ZELKJson ZELKJson::makeArray() {
    ZELKJson v;
    v.type_ = Type::Array;
    v.payload_.array = new Array();
    return v;
}

ZELKJson ZELKJson::makeDouble(double value) {
    ZELKJson v;
    v.type_ = Type::Double;
    v.payload_.number = value;
    return v;
}

ZELKJson ZELKJson::makeInteger(int64_t value) {
    ZELKJson v;
    v.type_ = Type::Integer;
    v.payload_.integer = value;
    return v;
}

// Scalars copy the raw union word, which carries whichever scalar member is set.
ZELKJson::Payload ZELKJson::clonePayload(Type type, const Payload& payload) {
    Payload copy{};
    switch (type) {
        case Type::String: copy.string = new std::string(*payload.string); break;
        // Copying an Object or Array copies each member through ZELKJson's copy constructor, so
        // the clone is deep.
        case Type::Object: copy.object = new Object(*payload.object); break;
        case Type::Array: copy.array = new Array(*payload.array); break;
        default: copy.word = payload.word; break;
    }
    return copy;
}

void ZELKJson::release() noexcept {
    switch (type_) {
        case Type::String: delete payload_.string; break;
        case Type::Object: delete payload_.object; break;
        case Type::Array: delete payload_.array; break;
        default: break;
    }
    // Resetting to Null after freeing stops a later release or destructor from deleting the same
    // pointer again.
    payload_.word = 0;
    type_ = Type::Null;
}

ZELKJson ZELKJson::parse(const std::string& text) {
    nlohmann::json document;
    try {
        // The arguments give no callback, allow exceptions and keep comments as errors; nlohmann's
        // error is rethrown as ZELKJsonException with the same message.
        document = nlohmann::json::parse(text, nullptr, true, false);
    } catch (const std::exception& e) {
        throw ZELKJsonException(e.what());
    }
    ZELKJson result;
    // convert's depth error is already a ZELKJsonException and is thrown outside the try, so it is
    // not wrapped again.
    if (document.is_object() || document.is_array()) convert(document, result);
    return result;
}

ZELKJson& ZELKJson::operator[](const std::string& key) {
    // Indexing a non-object by key discards its value: a String "x" indexed with ["k"] becomes an
    // object holding one Null member "k".
    if (type_ != Type::Object) setType(Type::Object);
    return (*payload_.object)[key];
}

ZELKJson& ZELKJson::operator[](size_t index) {
    if (type_ != Type::Array) setType(Type::Array);
    // Indexing past the end grows the array with Null elements: on an empty array, [3] makes four
    // elements, the first three Null.
    if (index >= payload_.array->size()) payload_.array->resize(index + 1);
    return (*payload_.array)[index];
}

void ZELKJson::push_back(const std::string& text) {
    if (type_ != Type::Array) setType(Type::Array);
    payload_.array->emplace_back(text);
}

// Changing kind frees the old payload and starts the new one empty ("", no members, no elements)
// or zeroed. Asking for the current kind leaves the value untouched.
void ZELKJson::setType(Type type) {
    if (type == type_) return;
    release();
    switch (type) {
        case Type::String: payload_.string = new std::string(); break;
        case Type::Object: payload_.object = new Object(); break;
        case Type::Array: payload_.array = new Array(); break;
        default: payload_.word = 0; break;
    }
    type_ = type;
}

bool ZELKJson::contains(const std::string& key) const {
    return type_ == Type::Object && payload_.object->count(key) > 0;
}

size_t ZELKJson::size() const {
    if (type_ == Type::Object) return payload_.object->size();
    if (type_ == Type::Array) return payload_.array->size();
    return 0;
}

std::string ZELKJson::getString() const { return type_ == Type::String ? *payload_.string : std::string(); }

double ZELKJson::getNumber() const {
    if (type_ == Type::Double) return payload_.number;
    if (type_ == Type::Integer) return static_cast<double>(payload_.integer);
    return 0;
}

int64_t ZELKJson::getInteger() const { return type_ == Type::Integer ? payload_.integer : 0; }
bool ZELKJson::getBool() const { return type_ == Type::Bool && payload_.boolean; }

}  // namespace ZELK::Core
