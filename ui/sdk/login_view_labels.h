#pragma once

// The label rows of the log-in form and the GDPR consent page. The row is
// chosen by the language part of the UI language, compared byte for byte
// with ko, ja, zh, ru, fr, de, es, pt, id, th, vi, it and tr; for zh the
// script "hant" chooses the traditional row and any other script, or none,
// the simplified one; any other language the English row.

#include "protocol/zelk_json.h"

#include <string>

namespace ZELK::UI {

// The row of `language` (0 ko … 2 zh-hant, 3 zh, … 13 tr, 14 any other).
// Throws std::invalid_argument for a tag LocaleID rejects.
int loginLabelRow(const std::string& language);

// The eight label keys of the log-in form as texts.
Core::ZELKJson makeLoginLabels(const std::string& language);
// The five label keys of the GDPR consent page as texts.
Core::ZELKJson makeGDPRLoginLabels(const std::string& language);

}  // namespace ZELK::UI
