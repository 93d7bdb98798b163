#pragma once

// Localised page lookup and page templates. Page paths are relative to the
// UI library's HTML resource folder (getLocalHTMLResourcePath), "/"-separated
// and without ".html"; a localised variant sits beside its page as
// "<name>(<locale tag>).html".

#include "core/locale_id.h"
#include "protocol/zelk_json.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ZELK::UI {

// The page path of the best variant of `page` for `locale` (page + "(" +
// tag + ")"), or `page` unchanged when none matches. Candidates are the
// regular files of the page's folder; the first of match level 2 or more
// ends the search. Throws std::filesystem::filesystem_error when the folder
// cannot be listed and std::invalid_argument for a malformed candidate tag.
std::string findLocalizedHTMLPath(const std::string& page, const Core::LocaleID& locale);
// The same for the UI language.
std::string getLocalizedHTMLPath(const std::string& page);

// A page compiled once from a template and its values. Immutable.
class ZELKWebViewTemplate {
public:
    // Throws what the compiler throws (html_compiler.h).
    ZELKWebViewTemplate(std::string_view templateText, const Core::ZELKJson& values, std::string_view name);

    const std::string& getHtml() const { return html; }
    // The location the page's relative resources resolve against.
    const std::string& getName() const { return name; }

private:
    std::string html;
    std::string name;
};

// Reads and compiles a template file; throws std::runtime_error with the
// read error's message when the file cannot be read.
std::shared_ptr<ZELKWebViewTemplate> makeWebViewTemplate(const std::filesystem::path& path,
                                                         const Core::ZELKJson& values, std::string_view name);

}  // namespace ZELK::UI
