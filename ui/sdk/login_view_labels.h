#pragma once

// The label rows of the log-in form and the GDPR consent page. The row is
// chosen by the language part of the UI language, compared byte for byte
// with ko, ja, zh, ru, fr, de, es, pt, id, th, vi, it and tr; for zh the
// script "hant" chooses the traditional row and any other script, or none,
// the simplified one; any other language the English row.

#include "protocol/zelk_json.h"

#include <string>
#include <vector>

namespace ZELK::UI {

// The label keys of the two pages, in table order.
std::vector<std::string> loginLabelKeys();
std::vector<std::string> gdprLabelKeys();

// The eight label keys of the log-in form as texts. Throws
// std::invalid_argument for a tag LocaleID rejects.
Core::ZELKJson makeLoginLabels(const std::string& language);
// The five label keys of the GDPR consent page as texts.
Core::ZELKJson makeGDPRLoginLabels(const std::string& language);

}  // namespace ZELK::UI
