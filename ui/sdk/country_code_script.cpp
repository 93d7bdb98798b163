/*
 * Builds the country-code drop-down script as a JsCall, with a quoted code list and the selected
 * code.
 */
#include "ui/sdk/country_code_script.h"

#include "ui/sdk/js_call.h"

namespace ZELK::UI {

std::string makeSetCountryCodeListScript(const std::vector<std::string>& codes, const std::string& selected) {
    return JsCall("setCountryCodeList").quotedList(codes).quoted(selected).str();
}

}  // namespace ZELK::UI
