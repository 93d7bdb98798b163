// The country-code list script.

#include "ui/sdk/country_code_script.h"

#include <gtest/gtest.h>

namespace ZELK::UI {
namespace {

// Each code and the selected value become quoted literals joined by commas with no blanks. An
// empty list gives [], and quotes and backslashes are escaped.
TEST(CountryCodeScript, CodesAsLiteralsJoinedWithoutBlanks) {
    const struct {
        std::vector<std::string> codes;
        std::string selected;
        std::string script;
    } cases[] = {
        {{"82", "1"}, "82", R"(setCountryCodeList(["82","1"],"82");)"},
        {{"44"}, "1", R"(setCountryCodeList(["44"],"1");)"},
        {{"82"}, "", R"(setCountryCodeList(["82"],"");)"},
        {{}, "82", R"(setCountryCodeList([],"82");)"},
        {{"8\"2", "1\\"}, "\");alert(1);//", R"(setCountryCodeList(["8\"2","1\\"],"\");alert(1);//");)"},
    };
    for (const auto& c : cases) EXPECT_EQ(makeSetCountryCodeListScript(c.codes, c.selected), c.script);
    // Counted: setCountryCodeList is 18 characters, then (, [, "82", ",", "1", ], ",", "82", ) and
    // ; bring it to 36.
    EXPECT_EQ(makeSetCountryCodeListScript({"82", "1"}, "82").size(), 36u);
}

}  // namespace
}  // namespace ZELK::UI
