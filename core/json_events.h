#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZELK::Core {

// Receives the parts of a JSON text in order, as parseJsonEvents reads them,
// so a reader can keep what it wants without a document tree. A text given
// by reference may be moved from.
class JsonEvents {
public:
    virtual ~JsonEvents() = default;

    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void integer(std::int64_t value) = 0;
    // A number without sign or fraction beyond the signed range.
    virtual void unsignedInteger(std::uint64_t value) = 0;
    virtual void floating(double value) = 0;
    virtual void text(std::string& value) = 0;
    virtual void startObject() = 0;
    virtual void key(std::string& name) = 0;
    virtual void endObject() = 0;
    virtual void startArray() = 0;
    virtual void endArray() = 0;
};

// Containers may nest this deep and no deeper: readers copy and destroy
// payloads recursively, so a deeper text would exhaust the stack.
inline constexpr std::size_t kMaxJsonNesting = 512;

// Reads `text` in time linear in its length, handing each part to `events`.
// Throws nlohmann::json::parse_error on malformed text, on a number beyond a
// double's range and on containers nested deeper than kMaxJsonNesting
// (before the event that would open one); an exception of an event leaves
// the function as it is.
void parseJsonEvents(const std::string& text, JsonEvents& events);

}  // namespace ZELK::Core
