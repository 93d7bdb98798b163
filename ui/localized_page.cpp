/*
 * Finds the localised variant of a page by scanning the page's folder for files named
 * "<name>(<tag>)" and scoring each tag against the locale. It also builds page templates, which
 * compile their HTML once in the constructor and then hold only the result.
 */
#include "ui/localized_page.h"

#include "core/file_util.h"
#include "ui/html_compiler.h"
#include "ui/ui_language.h"
#include "uiframework/zelk_ui_exports.h"

#include <stdexcept>
#include <system_error>

namespace ZELK::UI {
namespace fs = std::filesystem;

std::string findLocalizedHTMLPath(const std::string& page, const Core::LocaleID& locale) {
    const fs::path root = getLocalHTMLResourcePath();
    const fs::path full = root / page;
    const std::string pageName = full.filename().string();

    std::string bestTag;
    int bestLevel = 0;
    // Only the page's own folder is scanned. The tag lies between the last "(" and the last ")":
    // page "login/main" with file "main(fr_FR).html" gives tag "fr_FR".
    for (const fs::directory_entry& entry : fs::directory_iterator(full.parent_path())) {
        std::error_code statusError;
        const bool regular = entry.is_regular_file(statusError);
        if (statusError) {
            // An entry that vanished between listing and the status check is skipped; any other
            // status error ends the lookup with an exception.
            if (statusError == std::errc::no_such_file_or_directory) continue;
            throw fs::filesystem_error("status", entry.path(), statusError);
        }
        if (!regular) continue;
        const std::string fileName = entry.path().filename().string();
        const std::size_t open = fileName.rfind('(');
        const std::size_t close = fileName.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        if (fileName.compare(0, open, pageName) != 0 || open != pageName.size()) continue;
        const std::string tag = fileName.substr(open + 1, close - open - 1);
        if (tag.empty()) continue;
        const int level = Core::LocaleID(tag).matchLevel(locale);
        // Strictly greater, so among equal levels the first entry listed wins, in the directory
        // iterator's order.
        if (level > bestLevel) {
            bestLevel = level;
            bestTag = tag;
        }
        if (bestLevel >= 2) break;
    }
    if (bestLevel == 0) return page;

    // The tag is rebuilt from the parsed locale as language, "-script", "_region". The .html file
    // must exist under that spelling; otherwise, or when the check itself fails, the plain page is
    // returned.
    const Core::LocaleID best(bestTag);
    std::string tag = best.getLanguage();
    if (best.hasScript()) tag.append(1, '-').append(best.getScript());
    if (best.hasRegion()) tag.append(1, '_').append(best.getRegion());
    const std::string localized = page + "(" + tag + ")";
    std::error_code existsError;
    if (fs::exists(root / (localized + ".html"), existsError)) return localized;
    return page;
}

std::string getLocalizedHTMLPath(const std::string& page) { return findLocalizedHTMLPath(page, getUILocaleID()); }

ZELKWebViewTemplate::ZELKWebViewTemplate(std::string_view templateText, const Core::ZELKJson& values,
                                         std::string_view pageName)
    : html(ZELKHtmlCompiler(templateText).compile(values)->getHtml()), name(pageName) {}

std::shared_ptr<ZELKWebViewTemplate> makeWebViewTemplate(const fs::path& path, const Core::ZELKJson& values,
                                                         std::string_view name) {
    std::error_code ec;
    std::string text = Core::FileUtil::readFile(path, ec);
    // Read errors become exceptions here; compile errors come from the template constructor.
    if (ec) throw std::runtime_error(ec.message());
    return std::make_shared<ZELKWebViewTemplate>(text, values, name);
}

}  // namespace ZELK::UI
