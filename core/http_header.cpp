/*
 * Holds header fields in a hash map keyed by the spelling first set. Every lookup scans all
 * entries with a case-insensitive comparison, so each costs one pass. setValue checks both texts
 * before it looks anything up.
 */
#include "core/http_header.h"

#include <stdexcept>
#include <utility>

#include "core/string_util.h"

namespace ZELK::Core {
namespace {

// A CR or LF anywhere in the text is refused, not only at its end.
void refuseLineBreaks(const std::string& text, const char* what) {
    if (text.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument(std::string("HTTP header ") + what + " holds CR or LF");
}

}  // namespace

HTTPHeader::Map::const_iterator HTTPHeader::findEntry(const std::string& name) const {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (StringUtil::isEqual(it->first, name, Insensitive)) return it;
    }
    return entries_.end();
}

HTTPHeader::Map::iterator HTTPHeader::findEntry(const std::string& name) {
    const auto found = std::as_const(*this).findEntry(name);
    // Erasing the empty range [found, found] removes nothing. It turns the const iterator into a
    // mutable one with the same position.
    return entries_.erase(found, found);  // an empty range: converts without erasing
}

void HTTPHeader::setValue(const std::string& name, const std::string& value) {
    refuseLineBreaks(name, "name");
    refuseLineBreaks(value, "value");
    // After setting "Content-Type" and then "content-type", one entry remains, still spelled
    // "Content-Type", holding the second value.
    const auto it = findEntry(name);
    if (it != entries_.end())
        it->second = value;
    else
        entries_.emplace(name, value);
}

std::string HTTPHeader::getValue(const std::string& name) const {
    const auto it = findEntry(name);
    // An empty value and an absent field look alike here; the bool overload tells them apart.
    return it == entries_.end() ? std::string() : it->second;
}

bool HTTPHeader::getValue(const std::string& name, std::string& value) const {
    const auto it = findEntry(name);
    if (it == entries_.end()) return false;
    value = it->second;
    return true;
}

bool HTTPHeader::contains(const std::string& name) const { return findEntry(name) != entries_.end(); }

}  // namespace ZELK::Core
