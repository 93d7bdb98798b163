#pragma once

#include <string>
#include <string_view>

namespace ZELK::Core {

// A language tag split into language, script and region, written as
// language "-" script "_" region (zh-Hans_CN). Members keep the letter case
// of the text. Plain value type; not synchronised.
class LocaleID {
public:
    LocaleID() = default;
    // Throws std::invalid_argument for an empty text ("localeIDString must
    // can't be empty.") or one whose "_" comes before its "-" ("script must
    // appear before region."). Every other text is accepted.
    explicit LocaleID(std::string_view localeIDString);

    bool operator==(const LocaleID& other) const;

    // How well this candidate serves `wanted`: 3 identical, 2 same language
    // (ignoring case) and this candidate's script or else region matches,
    // 1 same language only, 0 other language.
    int matchLevel(const LocaleID& wanted) const;

    std::string toString() const;

    std::string getLanguage() const { return language; }
    std::string getScript() const { return script; }
    std::string getRegion() const { return region; }
    bool hasScript() const { return !script.empty(); }
    bool hasRegion() const { return !region.empty(); }

private:
    std::string language;
    std::string region;
    std::string script;
};

}  // namespace ZELK::Core
