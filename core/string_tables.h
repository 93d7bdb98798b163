#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/system_language.h"

// The localized string tables: 53 ids (50, 58, 100..132, 200, 201, 300..315)
// in 16 language variants (15 languages, Chinese twice), and the choice of a
// table from the user's language. The tables are constant data, usable from
// any thread and before main (no dynamic initialisation).
namespace ZELK::Core {

// A table, numbered by its Windows language id (the primary language with the
// neutral sublanguage, or the full id for the three specific variants).
enum class StringTableLanguage : int {
    Arabic = 1,
    German = 7,
    English = 9,
    Spanish = 10,
    French = 12,
    Japanese = 17,
    Korean = 18,
    Portuguese = 22,
    Russian = 25,
    Thai = 30,
    Turkish = 31,
    Indonesian = 33,
    Vietnamese = 42,
    ChineseTraditional = 0x0404,
    Italian = 0x0410,
    ChineseSimplified = 0x0804,
};

// The 16 tables, in the order above.
std::span<const StringTableLanguage> stringTableLanguages();

// The ids every table holds, ascending.
std::span<const int> stringTableIds();

// The table for one language: zh with region TW, HK or MO (or script Hant)
// is Traditional, any other zh Simplified; a language without a table
// gives nothing.
std::optional<StringTableLanguage> stringTableFor(const SystemLanguage& language);

// The table for the user's languages: the first that has one, else English.
StringTableLanguage chooseStringTable(const std::vector<SystemLanguage>& preferred);

// The table for the current user-interface language (locale variables).
// Chosen again on every call; nothing is cached.
StringTableLanguage currentStringTable();

// The text of an id in a table; empty when the table has no such id.
std::string_view stringTableText(StringTableLanguage table, int id);

// The text of a decimal id key in a table. The key is read as atoi does
// (leading blanks and sign, then leading digits; 0 when none), so "abc", ""
// and "999" give the empty string.
std::string lookupString(StringTableLanguage table, std::string_view key);

// lookupString in currentStringTable(): what Misc::getString returns.
std::string localizedString(std::string_view key);

}  // namespace ZELK::Core
