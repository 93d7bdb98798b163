#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_events.h"

namespace ZELK::Protocol {

// A member of a list element as read, reduced to what the list readers ask
// of it. Numbers keep the signed 64 bits the generic container keeps.
struct CapturedValue {
    enum class Kind { Absent, Text, Integer, Object, Other };
    Kind kind = Kind::Absent;
    std::string text;          // Kind::Text
    std::int64_t integer = 0;  // Kind::Integer
};

// A member to capture: of the element itself (parent -1) or of the member
// `parent` (an index into the same table) when that member is an object.
struct CaptureField {
    std::string_view name;
    int parent = -1;
};

// Reads named array members of a root object element by element, without a
// document tree: for an object element only the members of the field table
// are kept, in one table reused for every element, and handed over when the
// element ends. Of a repeated key the last value stands, as in the generic
// container; everything not named is skipped. A root that is no object has
// no lists. Feed it to Core::parseJsonEvents.
class JsonListStream : public Core::JsonEvents {
public:
    JsonListStream(std::vector<std::string_view> lists, std::vector<CaptureField> fields);

    void null() override;
    void boolean(bool value) override;
    void integer(std::int64_t value) override;
    void unsignedInteger(std::uint64_t value) override;
    void floating(double value) override;
    void text(std::string& value) override;
    void startObject() override;
    void key(std::string& name) override;
    void endObject() override;
    void startArray() override;
    void endArray() override;

protected:
    // A listed member of the root object, each time its key is met (a later
    // one replaces what an earlier one gave); its elements follow when it is
    // an array.
    virtual void listMet(int list, bool isArray) = 0;
    virtual void textElement(int list, const std::string& text) = 0;
    // `fields` is indexed as the field table; valid during the call.
    virtual void objectElement(int list, const std::vector<CapturedValue>& fields) = 0;
    // Any other element: a number, true, false, null or an array.
    virtual void otherElement(int list) = 0;

private:
    enum class Role { Root, List, Element, Field, Skipped };
    struct Frame {
        Role role;
        int index;  // the list of a List or Element, the field of a Field
    };

    // A value that is not a container, at the current place.
    void scalar(CapturedValue::Kind kind, std::int64_t number, const std::string* text);
    void open(bool isObject);
    void close();

    const std::vector<std::string_view> lists_;
    const std::vector<CaptureField> fields_;
    std::vector<CapturedValue> values_;  // by field, for the element being read
    std::vector<Frame> open_;            // the containers open, outermost first
    int pending_ = -1;                   // the list or field whose value comes next
};

}  // namespace ZELK::Protocol
