#pragma once

// Language tags and the label tables of the SDK pages that carry their own
// labels. A table has one row per language and a last row for every other
// language; the row is chosen from the language part of a UI language text,
// compared byte for byte (so "ZH" or "Ko" fall to the last row).

#include "core/locale_id.h"
#include "protocol/zelk_json.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ZELK::UI {

// The row code of a UI language text for the label tables: the language part
// when it is one of "ko", "ja", "zh", "ru", "fr", "de", "es", "pt", "id",
// "th", "vi", "it", "tr", with "zh" followed by the script "hant" written
// "zh-hant"; "" for every other language. Throws std::invalid_argument for a
// text LocaleID rejects.
std::string labelRowCode(const std::string& language);

// The template keys of the language conventions: "js_lang_code" (the locale
// text with "_" turned into "-"), and "common_css" and "client_css", whose
// "_ar" forms are chosen only when that code is exactly "ar".
void fillLanguageKeys(Core::ZELKJson& values, const Core::LocaleID& locale);

// A label table: keys, and rows of texts in key order. Immutable.
class LabelRows {
public:
    struct Row {
        std::string code;  // a labelRowCode; "" for the last row
        std::vector<std::string> texts;
    };

    // Throws std::invalid_argument when a row's text count differs from the
    // key count or no row has the code "".
    LabelRows(std::vector<std::string> keys, std::vector<Row> rows);

    // The texts of the row for `language` (labelRowCode), by key, as
    // ZELKJson texts of an object.
    Core::ZELKJson select(const std::string& language) const;
    const std::vector<std::string>& keys() const { return keys_; }

private:
    std::vector<std::string> keys_;
    std::vector<Row> rows_;
};

}  // namespace ZELK::UI
