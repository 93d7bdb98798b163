/*
 * Chooses label texts by UI language. labelRowCode reduces a language text to a row code, the
 * LabelRows constructor checks the table's shape once, and select finds the row with that code,
 * falling back to the row with the empty code, then copies its texts into a JSON object by key.
 */
#include "ui/sdk/label_rows.h"

#include <stdexcept>

namespace ZELK::UI {

std::string labelRowCode(const std::string& language) {
    static const char* const kCodes[] = {"ko", "ja", "zh", "ru", "fr", "de", "es",
                                         "pt", "id", "th", "vi", "it", "tr"};
    const Core::LocaleID locale(language);
    const std::string part = locale.getLanguage();
    for (const char* code : kCodes) {
        if (part != code) continue;
        // Only the script "hant" gives "zh-hant"; "zh" with any other script or none stays "zh".
        if (part == "zh" && locale.getScript() == "hant") return "zh-hant";
        return part;
    }
    return "";
}

void fillLanguageKeys(Core::ZELKJson& values, const Core::LocaleID& locale) {
    std::string code = locale.toString();
    for (char& c : code)
        if (c == '_') c = '-';
    // The whole code must equal "ar", so a code that carries a region or script keeps the plain
    // style sheets.
    const bool arabic = code == "ar";
    values["js_lang_code"] = Core::ZELKJson(code);
    values["common_css"] = Core::ZELKJson(arabic ? "common_ar.css" : "common.css");
    values["client_css"] = Core::ZELKJson(arabic ? "client_ar.css" : "client.css");
}

LabelRows::LabelRows(std::vector<std::string> keys, std::vector<Row> rows)
    : keys_(std::move(keys)), rows_(std::move(rows)) {
    bool hasLast = false;
    for (const Row& row : rows_) {
        if (row.texts.size() != keys_.size())
            throw std::invalid_argument("label row \"" + row.code + "\" has " + std::to_string(row.texts.size()) +
                                        " texts for " + std::to_string(keys_.size()) + " keys");
        hasLast = hasLast || row.code.empty();
    }
    // This check is what lets select use its chosen row without a null test.
    if (!hasLast) throw std::invalid_argument("label table has no row for other languages");
}

Core::ZELKJson LabelRows::select(const std::string& language) const {
    const std::string code = labelRowCode(language);
    const Row* chosen = nullptr;
    for (const Row& row : rows_) {
        if (row.code == code) {
            chosen = &row;
            break;
        }
    }
    // When several rows have the empty code, the last one wins.
    if (!chosen) {
        for (const Row& row : rows_)
            if (row.code.empty()) chosen = &row;
    }
    Core::ZELKJson values = Core::ZELKJson::makeObject();
    for (std::size_t i = 0; i < keys_.size(); ++i) values[keys_[i]] = Core::ZELKJson(chosen->texts[i]);
    return values;
}

}  // namespace ZELK::UI
