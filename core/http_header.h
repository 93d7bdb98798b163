#pragma once

#include <string>
#include <unordered_map>

namespace ZELK::Core {

// The header fields of one HTTP request or response.
//
// Names keep the letter case in which they were first set; every lookup
// matches names without regard to ASCII letter case, so no two entries differ
// only in case. Iteration follows no particular order.
//
// Names or values holding CR or LF are refused with std::invalid_argument:
// they would let a caller inject extra header lines into a request.
//
// Thread-safety: value type without locking; concurrent readers are fine.
class HTTPHeader {
public:
    using Map = std::unordered_map<std::string, std::string>;
    using const_iterator = Map::const_iterator;

    HTTPHeader() = default;

    // Replaces the value of a matching entry (keeping its name's spelling) or
    // adds a new one. Throws std::invalid_argument on CR or LF in either text.
    void setValue(const std::string& name, const std::string& value);

    // The value, or an empty string when absent.
    std::string getValue(const std::string& name) const;
    // False when absent (value untouched); otherwise copies the value.
    bool getValue(const std::string& name, std::string& value) const;
    bool contains(const std::string& name) const;

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    Map::const_iterator findEntry(const std::string& name) const;
    Map::iterator findEntry(const std::string& name);

    Map entries_;
};

}  // namespace ZELK::Core
