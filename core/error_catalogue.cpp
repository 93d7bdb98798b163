/*
 * Builds the localized error catalogue from a fixed row table. Each row pairs a {category, kind}
 * key with a code suffix and a string-table message id. buildLauncherErrorMessages joins the
 * message, " (", the localized error-code word and the suffix. The process-wide catalogue is built
 * once, lazily, from the current string table and kept for the life of the process. Every
 * LauncherErrorCatalogue member forwards to that one map.
 */
#include "core/error_catalogue.h"

#include <string_view>

namespace ZELK::Core {
namespace {

// One catalogue entry. Each code begins with ": " so that it follows the error-code word directly.
struct CatalogueRow {
    int category;
    int kind;
    std::string_view code;
    int messageId;
};

// Sub-numbers are written as they stand ("102 - 001", "100 - 1"); the kind
// does not follow the code's number.
constexpr CatalogueRow catalogueRows[] = {
    {0, 0, ": 100 - 90", 132},
    {0, 1, ": 100 - 100", 200},
    {0, 2, ": 100 - 100 - 1", 201},
    {0, 3, ": 100 - 100 - 2", 201},
    {0, 4, ": 100 - 101", 200},
    {0, 5, ": 100 - 102 - 001", 200},
    {0, 6, ": 100 - 102", 200},
    {0, 7, ": 100 - 103", 200},
    {0, 8, ": 100 - 111 - 001", 200},
    {0, 9, ": 100 - 111 - 002", 200},
    {0, 10, ": 100 - 104 - 001", 200},
    {0, 11, ": 100 - 104", 200},
    {0, 13, ": 100 - 109", 200},
    {0, 14, ": 100 - 110 - 001", 200},
    {0, 15, ": 100 - 110 - 002", 200},
    {0, 25, ": 100 - 105", 200},
    {0, 26, ": 100 - 106", 200},
    {0, 27, ": 100 - 107", 200},
    {0, 28, ": 100 - 108", 200},
    {1, 0, ": 200 - 90", 132},
    {1, 1, ": 200 - 100", 300},
    {1, 13, ": 200 - 105", 305},
    {1, 16, ": 200 - 101 - 001", 301},
    {1, 17, ": 200 - 101 - 002", 301},
    {1, 18, ": 200 - 101 - 003", 302},
    {1, 19, ": 200 - 102 - 001", 303},
    {1, 20, ": 200 - 102", 303},
    {1, 21, ": 200 - 103 - 001", 303},
    {1, 22, ": 200 - 103", 303},
    {1, 23, ": 200 - 104 - 001", 303},
    {1, 24, ": 200 - 104", 303},
    {1, 25, ": 200 - 106", 305},
    {1, 26, ": 200 - 107", 304},
    {1, 27, ": 200 - 108", 304},
    {1, 28, ": 200 - 109", 304},
    {1, 29, ": 200 - 110", 306},
    {1, 30, ": 200 - 111 - 001", 306},
    {1, 31, ": 200 - 111 - 002", 306},
    {1, 32, ": 200 - 112", 301},
    {1, 33, ": 200 - 113 - 001", 307},
    {1, 34, ": 200 - 113", 307},
    {1, 35, ": 200 - 114", 308},
    {1, 36, ": 200 - 115", 309},
    {1, 37, ": 200 - 116", 310},
    {1, 38, ": 200 - 117", 310},
    {1, 39, ": 200 - 117 - 1", 311},
    {1, 40, ": 200 - 118", 310},
    {1, 41, ": 200 - 119", 312},
    {1, 42, ": 200 - 120", 314},
    {1, 43, ": 200 - 121", 314},
    {1, 44, ": 200 - 122", 314},
    {1, 45, ": 200 - 123", 314},
    {1, 46, ": 200 - 124", 315},
};

// The string-table id of the word placed before every code.
constexpr int errorCodeWordId = 120;

// Built once, on the first look-up from any thread (a function-local static,
// so it never depends on the order in which other units are initialised).
// Never destroyed, so destructors of other statics may still read it at exit.
const ErrorMessageMap& processCatalogue() {
    static const ErrorMessageMap* const catalogue = new ErrorMessageMap(buildLauncherErrorMessages(currentStringTable()));
    return *catalogue;
}

}  // namespace

ErrorMessageMap buildLauncherErrorMessages(StringTableLanguage table) {
    ErrorMessageMap entries;
    const std::string_view word = stringTableText(table, errorCodeWordId);
    for (const CatalogueRow& row : catalogueRows) {
        // Example: row {0, 15, ": 100 - 110 - 002", 200} gives the text of id 200, then " (", then
        // the text of id 120, then ": 100 - 110 - 002", with no closing parenthesis.
        std::string text(stringTableText(table, row.messageId));
        text += " (";
        text += word;
        text += row.code;
        // Every key in the table is distinct, so all 53 rows land in the map. std::map::emplace
        // keeps the first entry for a key, so a repeated key would silently drop the later row's
        // text.
        entries.emplace(ErrorKey{row.category, row.kind}, std::move(text));
    }
    return entries;
}

// None of these members reads *this; all read the shared map, which is why the constexpr handle
// holds no state.
const std::string& LauncherErrorCatalogue::at(const ErrorKey& key) const { return processCatalogue().at(key); }

bool LauncherErrorCatalogue::contains(const ErrorKey& key) const { return processCatalogue().count(key) != 0; }

std::size_t LauncherErrorCatalogue::size() const { return processCatalogue().size(); }

const ErrorMessageMap& LauncherErrorCatalogue::entries() const { return processCatalogue(); }

}  // namespace ZELK::Core
