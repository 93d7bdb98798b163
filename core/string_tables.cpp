/*
 * Maps user languages to one of sixteen constant string tables and looks up texts in them by
 * numeric id. A key string is read as atoi reads it. The resulting id is sought first among the
 * entries shared by all tables, then in the chosen table, each by a linear scan. The table is
 * chosen afresh from the environment on every localizedString call.
 */
#include "core/string_tables.h"

#include <algorithm>
#include <array>
#include <climits>

#include "core/string_table_texts.h"

namespace ZELK::Core {
namespace {

constexpr std::array<StringTableLanguage, 16> allTables = {
    StringTableLanguage::Arabic,     StringTableLanguage::German,
    StringTableLanguage::English,    StringTableLanguage::Spanish,
    StringTableLanguage::French,     StringTableLanguage::Japanese,
    StringTableLanguage::Korean,     StringTableLanguage::Portuguese,
    StringTableLanguage::Russian,    StringTableLanguage::Thai,
    StringTableLanguage::Turkish,    StringTableLanguage::Indonesian,
    StringTableLanguage::Vietnamese, StringTableLanguage::ChineseTraditional,
    StringTableLanguage::Italian,    StringTableLanguage::ChineseSimplified,
};

constexpr std::array<int, 53> allIds = {
    50,  58,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125,
    126, 127, 128, 129, 130, 131, 132, 200, 201, 300, 301, 302, 303, 304,
    305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315,
};

struct LanguageCode {
    std::string_view code;  // ISO 639-1
    StringTableLanguage table;
};

// There is no zh entry: Chinese is handled separately in stringTableFor because one code maps to
// two tables.
constexpr LanguageCode languageCodes[] = {
    {"ar", StringTableLanguage::Arabic},     {"de", StringTableLanguage::German},
    {"en", StringTableLanguage::English},    {"es", StringTableLanguage::Spanish},
    {"fr", StringTableLanguage::French},     {"ja", StringTableLanguage::Japanese},
    {"ko", StringTableLanguage::Korean},     {"pt", StringTableLanguage::Portuguese},
    {"ru", StringTableLanguage::Russian},    {"th", StringTableLanguage::Thai},
    {"tr", StringTableLanguage::Turkish},    {"id", StringTableLanguage::Indonesian},
    {"vi", StringTableLanguage::Vietnamese}, {"it", StringTableLanguage::Italian},
};

// atoi: optional leading whitespace and sign, then digits; 0 when none.
// Values beyond int are clamped instead of overflowing (no table id is near).
int parseIdLikeAtoi(std::string_view key) {
    size_t i = 0;
    while (i < key.size() && (key[i] == ' ' || (key[i] >= '\t' && key[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < key.size() && (key[i] == '+' || key[i] == '-')) negative = key[i++] == '-';
    long long value = 0;
    for (; i < key.size() && key[i] >= '0' && key[i] <= '9'; ++i) {
        // Capping at INT_MAX + 1 keeps the sum from overflowing and lets "-2147483648" become
        // INT_MIN, while "99999999999" clamps to INT_MAX.
        value = std::min<long long>(value * 10 + (key[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string_view findText(std::span<const StringTableEntry> entries, int id) {
    for (const StringTableEntry& entry : entries) {
        if (entry.id == id) return entry.text;
    }
    return {};
}

}  // namespace

std::span<const StringTableLanguage> stringTableLanguages() { return allTables; }

std::span<const int> stringTableIds() { return allIds; }

std::optional<StringTableLanguage> stringTableFor(const SystemLanguage& language) {
    if (language.language == "zh") {
        // An explicit script wins over the region: zh-Hans-TW is Simplified and zh-Hant-CN is
        // Traditional.
        bool traditional = language.script == "Hant" ||
                           (language.script.empty() &&
                            (language.region == "TW" || language.region == "HK" || language.region == "MO"));
        return traditional ? StringTableLanguage::ChineseTraditional : StringTableLanguage::ChineseSimplified;
    }
    // Only the language code counts; pt_BR and pt_PT both give Portuguese.
    for (const LanguageCode& entry : languageCodes) {
        if (entry.code == language.language) return entry.table;
    }
    return std::nullopt;
}

StringTableLanguage chooseStringTable(const std::vector<SystemLanguage>& preferred) {
    for (const SystemLanguage& language : preferred) {
        // The first match wins: [xx, fr, de] gives French; an empty list or no match gives
        // English.
        if (auto table = stringTableFor(language)) return *table;
    }
    return StringTableLanguage::English;
}

// Re-reads the languages through preferredLanguages() on each call, so environment changes take
// effect at once.
StringTableLanguage currentStringTable() { return chooseStringTable(preferredLanguages()); }

std::string_view stringTableText(StringTableLanguage table, int id) {
    // Ids 50 and 58 come from the shared entries whatever table is passed.
    if (std::string_view common = findText(commonStringTableEntries(), id); !common.empty()) return common;
    return findText(stringTableEntries(table), id);
}

std::string lookupString(StringTableLanguage table, std::string_view key) {
    // An unparsable key becomes id 0, which no table holds, so it yields an empty string.
    return std::string(stringTableText(table, parseIdLikeAtoi(key)));
}

std::string localizedString(std::string_view key) { return lookupString(currentStringTable(), key); }

}  // namespace ZELK::Core
