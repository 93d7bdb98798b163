#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json_events.h"
#include "protocol/json_list_stream.h"

namespace ZELK::Protocol {

// Reads the members of a root object (or the elements of a root array, keyed
// "0", "1", ... as the generic container keys them, or a root value that is
// not null, keyed "") one by one, without a document tree: of a member that
// is an object only the named fields directly inside it are kept, in one
// table reused for every member, and handed over when the member ends;
// everything else is skipped. Of a repeated key each occurrence is handed
// over in turn. A member that is an object carries its count of members
// (repeated keys counted each time) as its `integer`. Feed it to
// Core::parseJsonEvents.
class JsonMemberStream : public Core::JsonEvents {
public:
    explicit JsonMemberStream(std::vector<std::string_view> fields);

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
    // Whether the root is an array (its members are its elements, in order).
    bool rootIsArray() const { return rootIsArray_; }
    // `value` is the member itself (Text, Integer, Object or Other); `fields`
    // is indexed as the field table, all Absent unless the member is an
    // object. Both are valid during the call.
    virtual void member(const std::string& key, const CapturedValue& value,
                        const std::vector<CapturedValue>& fields) = 0;

private:
    void scalar(CapturedValue::Kind kind, std::int64_t number, std::string* text);
    void open(bool isObject);
    void close();
    // The key of the next member of the root.
    std::string nextKey();

    const std::vector<std::string_view> fields_;
    std::vector<CapturedValue> values_;  // by field, for the member being read
    CapturedValue self_;                 // the member being read
    std::string key_;                    // its key
    std::size_t depth_ = 0;              // containers open
    bool rootIsArray_ = false;
    std::size_t nextIndex_ = 0;          // of a root array
    int pending_ = -1;                   // the field whose value comes next
};

}  // namespace ZELK::Protocol
