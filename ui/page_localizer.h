#pragma once

// Localising a page for the UI language: the html tag's lang attribute and
// the Arabic ("_ar.css") variants of the shared style sheets.

#include <optional>
#include <string>

namespace ZELK::UI {

// The page with its first `<html lang="...">` tag replaced everywhere by
// `<html lang="<tag>">` (other attributes dropped), and the style sheets
// client, common, adult and provisioning switched to their "_ar.css"
// variants exactly when the tag is "ar" (back to ".css" otherwise). Empty
// when the page has no `<html lang="` tag: it is then left as it is.
std::optional<std::string> localizePageText(const std::string& html, const std::string& languageTag);

// The UI language as a page's lang attribute: LocaleID's text with "_"
// replaced by "-" (zh-hans_CN gives zh-hans-CN).
std::string pageLanguageTag();

}  // namespace ZELK::UI
