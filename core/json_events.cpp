#include "core/json_events.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace ZELK::Core {
namespace {

using Json = nlohmann::json;

// The library's event interface in front of JsonEvents, counting the open
// containers. The library's callback parser is not used: it rescans a
// parent array after every element it closes.
class Relay {
public:
    explicit Relay(JsonEvents& events) : events_(events) {}

    bool null() {
        events_.null();
        return true;
    }
    bool boolean(bool value) {
        events_.boolean(value);
        return true;
    }
    bool number_integer(Json::number_integer_t value) {
        events_.integer(value);
        return true;
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
            events_.integer(static_cast<std::int64_t>(value));
        } else {
            events_.unsignedInteger(value);
        }
        return true;
    }
    bool number_float(Json::number_float_t value, const Json::string_t&) {
        events_.floating(value);
        return true;
    }
    bool string(Json::string_t& value) {
        events_.text(value);
        return true;
    }
    bool binary(Json::binary_t&) { return null(); }  // never produced by JSON text

    bool start_object(std::size_t) {
        open();
        events_.startObject();
        return true;
    }
    bool key(Json::string_t& name) {
        events_.key(name);
        return true;
    }
    bool end_object() {
        --depth_;
        events_.endObject();
        return true;
    }
    bool start_array(std::size_t) {
        open();
        events_.startArray();
        return true;
    }
    bool end_array() {
        --depth_;
        events_.endArray();
        return true;
    }

    // A number beyond a double's range arrives as out_of_range (406); for
    // the callers it is malformed text like any other.
    [[noreturn]] bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        if (const auto* parseError = dynamic_cast<const Json::parse_error*>(&error)) throw *parseError;
        throw Json::parse_error::create(101, position, error.what(), nullptr);
    }

private:
    void open() {
        if (depth_ >= kMaxJsonNesting) {
            throw Json::parse_error::create(101, 0, "JSON nested deeper than 512 levels", nullptr);
        }
        ++depth_;
    }

    JsonEvents& events_;
    std::size_t depth_ = 0;
};

}  // namespace

void parseJsonEvents(const std::string& text, JsonEvents& events) {
    Relay relay(events);
    Json::sax_parse(text, &relay, nlohmann::detail::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
}

}  // namespace ZELK::Core
