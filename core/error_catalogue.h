#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include "core/string_tables.h"

// The error-code catalogue: {category, kind} -> the text shown and reported
// for a failure: localized message + " (" + localized "Error Code" + code,
// e.g. "...\nPlease try again later. (Error Code: 100 - 110 - 002)" without
// the closing parenthesis, so callers can append " - <detail>".
//
// Category 0: the launcher and the updater (codes "100 ..."); category 1: the
// game (codes "200 ..."). Kind 12 and other categories are never present.
namespace ZELK::Core {

using ErrorKey = std::pair<int, int>;
using ErrorMessageMap = std::map<ErrorKey, std::string>;

// All 53 entries in one table's language.
ErrorMessageMap buildLauncherErrorMessages(StringTableLanguage table);

// The process's catalogue. It is built on first use, in the user-interface
// language of that moment, and never changes afterwards; a later change of
// the language does not reach it. Safe to use from any thread and from other
// static initialisers (constant-initialised handle, function-local table).
class LauncherErrorCatalogue {
public:
    constexpr LauncherErrorCatalogue() = default;

    // The entry's text; throws std::out_of_range for a key not present.
    const std::string& at(const ErrorKey& key) const;
    bool contains(const ErrorKey& key) const;
    std::size_t size() const;
    const ErrorMessageMap& entries() const;
};

// Use as launcherErrorMessages.at({0, 15}).
inline constexpr LauncherErrorCatalogue launcherErrorMessages{};

}  // namespace ZELK::Core
