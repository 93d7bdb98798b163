#pragma once

// Plain text into HTML pages.

#include "protocol/zelk_json.h"

#include <string>
#include <string_view>
#include <vector>

namespace ZELK::UI {

// & < > " ' as character references; everything else unchanged.
std::string htmlEscape(std::string_view text);

// The template keys of one screen whose values are plain text (titles,
// labels, buttons, errors, times). Values of other keys carry HTML by design
// (terms, notices, consent texts) and stay verbatim.
struct PlainTextKeys {
    std::vector<std::string> keys;
};

// Escapes, in place, the String members of `values` named in `plainText`,
// and the String elements of such members that are Arrays.
void escapePlainTextValues(Core::ZELKJson& values, const PlainTextKeys& plainText);

// "\r\n", then remaining "\n", then remaining "\r" become "<br />".
void convertNewlineToBr(std::string& text);

}  // namespace ZELK::UI
