/*
 * Takes parser events for one JSON document and picks out wanted top-level lists without building
 * a tree. A stack of frames records each open container's role: Root for the outer object, List
 * for an array under a wanted key, Element for objects in such a list, Field for wanted nested
 * objects, Skipped for the rest. key() resolves the next value's target into pending_, which
 * scalar() and open() consume once. Each finished Element passes the captured values to
 * objectElement.
 */
#include "protocol/json_list_stream.h"

#include <utility>

namespace ZELK::Protocol {

namespace {

// Returns the first matching position, or -1 when the name is not wanted.
int indexOf(const std::vector<std::string_view>& names, const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

JsonListStream::JsonListStream(std::vector<std::string_view> lists, std::vector<CaptureField> fields)
    : lists_(std::move(lists)), fields_(std::move(fields)), values_(fields_.size()) {}

void JsonListStream::null() { scalar(CapturedValue::Kind::Other, 0, nullptr); }
void JsonListStream::boolean(bool) { scalar(CapturedValue::Kind::Other, 0, nullptr); }
void JsonListStream::integer(std::int64_t value) { scalar(CapturedValue::Kind::Integer, value, nullptr); }
// Kept as the generic container keeps it: the same 64 bits, signed.
void JsonListStream::unsignedInteger(std::uint64_t value) {
    // Values above the signed range wrap; for example, 2^64-1 is stored as -1.
    scalar(CapturedValue::Kind::Integer, static_cast<std::int64_t>(value), nullptr);
}
void JsonListStream::floating(double) { scalar(CapturedValue::Kind::Other, 0, nullptr); }
void JsonListStream::text(std::string& value) { scalar(CapturedValue::Kind::Text, 0, &value); }
void JsonListStream::startObject() { open(true); }
void JsonListStream::endObject() { close(); }
void JsonListStream::startArray() { open(false); }
void JsonListStream::endArray() { close(); }

void JsonListStream::key(std::string& name) {
    // Cleared first so that an unmatched key leaves its value ignored.
    pending_ = -1;
    const Frame& frame = open_.back();
    switch (frame.role) {
    case Role::Root:
        pending_ = indexOf(lists_, name);
        break;
    case Role::Element:
    case Role::Field: {
        // Fields match by parent: -1 for members of the list element itself, or the field index
        // for members of a captured nested object. The loop does not stop early, so with duplicate
        // names the last match wins.
        const int parent = frame.role == Role::Field ? frame.index : -1;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].parent == parent && fields_[i].name == name) pending_ = static_cast<int>(i);
        }
        break;
    }
    case Role::List:
    case Role::Skipped:
        break;
    }
}

void JsonListStream::scalar(CapturedValue::Kind kind, std::int64_t number, const std::string* text) {
    // Taken and cleared at once, so a key applies only to the value right after it.
    const int pending = std::exchange(pending_, -1);
    if (open_.empty()) return;
    const Frame& frame = open_.back();
    switch (frame.role) {
    case Role::Root:
        // A wanted root key that holds a scalar is reported as met but not as a list.
        if (pending >= 0) listMet(pending, false);
        break;
    case Role::List:
        if (text) {
            textElement(frame.index, *text);
        } else {
            otherElement(frame.index);
        }
        break;
    case Role::Element:
    case Role::Field:
        if (pending >= 0) {
            CapturedValue& value = values_[static_cast<std::size_t>(pending)];
            value.kind = kind;
            value.integer = number;
            // Text is only assigned for text values; for other kinds the old text stays and only
            // kind tells which member is meaningful.
            if (text) value.text.assign(*text);
        }
        break;
    case Role::Skipped:
        break;
    }
}

void JsonListStream::open(bool isObject) {
    const int pending = std::exchange(pending_, -1);
    if (open_.empty()) {
        // A document whose top level is an array is skipped whole.
        open_.push_back({isObject ? Role::Root : Role::Skipped, -1});
        return;
    }
    const Frame frame = open_.back();
    switch (frame.role) {
    case Role::Root:
        if (pending >= 0) listMet(pending, !isObject);
        // A wanted key that opens an object is reported as met but not as a list, and its contents
        // are skipped.
        open_.push_back({pending >= 0 && !isObject ? Role::List : Role::Skipped, pending});
        return;
    case Role::List:
        if (!isObject) {
            // A nested array inside a list counts as one other element, and its contents are
            // skipped.
            otherElement(frame.index);
            break;
        }
        // Every value resets at each element start, so a field missing from one element does not
        // carry over from the previous one.
        for (CapturedValue& value : values_) value.kind = CapturedValue::Kind::Absent;
        open_.push_back({Role::Element, frame.index});
        return;
    case Role::Element:
    case Role::Field:
        if (pending < 0) break;
        values_[static_cast<std::size_t>(pending)].kind =
            isObject ? CapturedValue::Kind::Object : CapturedValue::Kind::Other;
        // A wanted member holding an array is marked Other and its contents are skipped.
        if (!isObject) break;
        // A repeated object member starts its own members afresh.
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].parent == pending) values_[i].kind = CapturedValue::Kind::Absent;
        }
        open_.push_back({Role::Field, pending});
        return;
    case Role::Skipped:
        break;
    }
    // Every path that does not return pushes Skipped, so each close() pops the frame that its
    // open() pushed.
    open_.push_back({Role::Skipped, -1});
}

void JsonListStream::close() {
    const Frame done = open_.back();
    open_.pop_back();
    // The element's values are reported when it closes, tagged with the index of its list.
    if (done.role == Role::Element) objectElement(done.index, values_);
}

}  // namespace ZELK::Protocol
