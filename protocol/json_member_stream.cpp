/*
 * Turns parser events into one member() call per root member by tracking depth_: 0 is at the root,
 * 1 is inside the root container and 2 is inside a member. A scalar at depth 1, or a non-null
 * scalar root, is handed over at once. A member container opens at depth 1, collects named fields
 * at depth 2 through pending_, and is handed over when closing it brings the depth back to 1.
 */
#include "protocol/json_member_stream.h"

#include <utility>

namespace ZELK::Protocol {

using Kind = CapturedValue::Kind;

JsonMemberStream::JsonMemberStream(std::vector<std::string_view> fields)
    : fields_(std::move(fields)), values_(fields_.size()) {}

void JsonMemberStream::null() {
    if (depth_ > 0) scalar(Kind::Other, 0, nullptr);  // a null root makes no member
}
void JsonMemberStream::boolean(bool) { scalar(Kind::Other, 0, nullptr); }
void JsonMemberStream::integer(std::int64_t value) { scalar(Kind::Integer, value, nullptr); }
// Beyond every int the readers of members take: as the generic container's
// 32-bit reading, no integer.
void JsonMemberStream::unsignedInteger(std::uint64_t) { scalar(Kind::Other, 0, nullptr); }
void JsonMemberStream::floating(double) { scalar(Kind::Other, 0, nullptr); }
void JsonMemberStream::text(std::string& value) { scalar(Kind::Text, 0, &value); }
void JsonMemberStream::startObject() { open(true); }
void JsonMemberStream::endObject() { close(); }
void JsonMemberStream::startArray() { open(false); }
void JsonMemberStream::endArray() { close(); }

void JsonMemberStream::key(std::string& name) {
    // Clearing first means a value after an unnamed key is skipped, and keys at other depths never
    // arm a field.
    pending_ = -1;
    if (depth_ == 1) {
        key_ = std::move(name);
    } else if (depth_ == 2 && self_.kind == Kind::Object) {
        // Counts every key of the member object, repeats included, so {"a":1,"a":2} gives 2.
        ++self_.integer;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            // There is no break, so if the table names a key twice the last matching index wins.
            if (fields_[i] == name) pending_ = static_cast<int>(i);
        }
    }
}

// Root array elements are keyed by position ("0", "1", ...); an object key is moved out, so key_
// is empty after use.
std::string JsonMemberStream::nextKey() { return rootIsArray_ ? std::to_string(nextIndex_++) : std::move(key_); }

void JsonMemberStream::scalar(Kind kind, std::int64_t number, std::string* text) {
    // Any value consumes the pending field, so a named field receives only the value that directly
    // follows its key.
    const int pending = std::exchange(pending_, -1);
    if (depth_ <= 1) {
        // A scalar member has no fields, so the table is reset to Absent before the call.
        for (CapturedValue& value : values_) value.kind = Kind::Absent;
        // At depth 0 the root itself is the scalar, and it is keyed "".
        const std::string key = depth_ == 0 ? std::string() : nextKey();
        CapturedValue value;
        value.kind = kind;
        value.integer = number;
        if (text) value.text = std::move(*text);
        member(key, value, values_);
        return;
    }
    // Deeper scalars and values of unnamed keys fall through and are dropped.
    if (depth_ == 2 && pending >= 0) {
        CapturedValue& value = values_[static_cast<std::size_t>(pending)];
        value.kind = kind;
        value.integer = number;
        if (text) value.text.assign(*text);
    }
}

void JsonMemberStream::open(bool isObject) {
    const int pending = std::exchange(pending_, -1);
    if (depth_ == 0) {
        // The root's kind decides how nextKey names its members.
        rootIsArray_ = !isObject;
    } else if (depth_ == 1) {
        // A new member resets both the field table and self_, so values from the previous member
        // never carry over.
        for (CapturedValue& value : values_) value.kind = Kind::Absent;
        self_ = CapturedValue();
        self_.kind = isObject ? Kind::Object : Kind::Other;
    } else if (depth_ == 2 && pending >= 0) {
        // A named field that is a container records only its kind; its contents are deeper and
        // skipped.
        values_[static_cast<std::size_t>(pending)].kind = isObject ? Kind::Object : Kind::Other;
    }
    ++depth_;
}

void JsonMemberStream::close() {
    --depth_;
    if (depth_ == 1) {
        // Only closing a member lands on depth 1; closing the root lands on 0 and hands nothing
        // over.
        member(nextKey(), self_, values_);  // no field was set unless it is an object
        self_ = CapturedValue();
    }
}

}  // namespace ZELK::Protocol
