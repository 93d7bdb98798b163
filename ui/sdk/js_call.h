#pragma once

// Page-function calls built from pieces, each text escaped for the quote it
// stands in, so the page receives exactly the text given and no text can end
// its literal or the script. For ordinary text the script is byte for byte
// what plain concatenation gives.
//
//   JsCall("setDoubleButton").single(ok).single(help).str()
//       -> setDoubleButton('OK','Help');
//
// Plain value type; not synchronised.

#include <string>
#include <string_view>
#include <vector>

namespace ZELK::UI {

class JsCall {
public:
    explicit JsCall(std::string_view function);

    // A text between double quotes (JSON-escaped body).
    JsCall& quoted(std::string_view text);
    // A text between single quotes.
    JsCall& single(std::string_view text);
    // Texts as an array of double-quoted literals: ["a","b"].
    JsCall& quotedList(const std::vector<std::string>& texts);
    JsCall& boolean(bool value);
    // An argument already written as script, built by the caller from
    // escaped pieces (an object or array literal).
    JsCall& raw(std::string_view script);
    JsCall& integer(long long value);
    // The text between arguments from now on; "," unless changed.
    JsCall& separator(std::string_view text);

    // The call closed by `end` (");" for a statement, ")" for a bare call).
    std::string str(std::string_view end = ");") const;

private:
    void next();

    std::string script_;
    std::string separator_ = ",";
    bool first_ = true;
};

// An XPath that names the n-th element of a list: prefix + n + suffix, n
// written in decimal from a number, never from page text.
std::string indexedXPath(std::string_view prefix, long long n, std::string_view suffix);

}  // namespace ZELK::UI
