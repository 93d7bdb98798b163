#include "ui/sdk/country_code_script.h"

#include "ui/sdk/device_page_support.h"

namespace ZELK::UI {

std::string makeSetCountryCodeListScript(const std::vector<std::string>& codes, const std::string& selected) {
    std::string joined;
    for (const std::string& code : codes) {
        if (!joined.empty()) joined += ",";
        joined += DevicePage::quoted(code);
    }
    return "setCountryCodeList([" + joined + "]," + DevicePage::quoted(selected) + ");";
}

}  // namespace ZELK::UI
