#pragma once

// The script that fills a phone-number page's country-code drop-down.

#include <string>
#include <vector>

namespace ZELK::UI {

// setCountryCodeList(["82","1"],"82"); with each code as a double-quoted
// literal, escaped for it (digits pass unchanged). An empty list gives an
// empty array.
std::string makeSetCountryCodeListScript(const std::vector<std::string>& codes, const std::string& selected);

}  // namespace ZELK::UI
