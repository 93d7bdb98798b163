/*
 * Builds pages from templates kept in one folder below the HTML resource path and keeps the
 * results in the page overlay, not on disk. pathOf gives every name its full path, write reads a
 * template through readTemplate, substitutes the placeholders and hands the text to store, and
 * read looks the page up again.
 */
#include "ui/sdk/tmp_page_writer.h"

#include "core/logger.h"
#include "core/string_util.h"
#include "ui/ui_library.h"
#include "uiframework/page_overlay.h"

namespace ZELK::UI {

TmpPageWriter::TmpPageWriter(std::string folder) : folder_(std::move(folder)) {}

std::filesystem::path TmpPageWriter::pathOf(const std::string& name) const {
    return getLocalHTMLResourcePath() / folder_ / name;
}

std::string TmpPageWriter::readTemplate(const std::string& templateName) const {
    // A missing page and an empty one both come back as empty text and are logged the same way.
    std::string text = PageOverlay::instance().readPage(pathOf(templateName)).value_or(std::string());
    if (text.empty()) Core::Logger::Log("TmpPageWriter: template " + folder_ + "/" + templateName + " is missing or empty");
    return text;
}

void TmpPageWriter::store(const std::string& outName, std::string text) const {
    PageOverlay::instance().put(pathOf(outName), std::move(text));
}

std::string TmpPageWriter::write(const std::string& templateName, const std::string& outName,
                                 const Replacements& replacements) const {
    std::string text = readTemplate(templateName);
    // Replacements run in order over the whole text, so a later placeholder can match text an
    // earlier value put in: {"A","{B}"} then {"{B}","x"} turns "A" into "x".
    for (const auto& [placeholder, value] : replacements)
        text = Core::StringUtil::replaceAll(text, placeholder, value);
    store(outName, text);
    return text;
}

std::string TmpPageWriter::read(const std::string& name) const {
    auto page = PageOverlay::instance().find(pathOf(name));
    return page ? *page : std::string();
}

std::string TmpPageWriter::tmpName(const std::string& fileName) {
    // The last dot splits the name, so "a.b.html" becomes "a.bTmp.html"; with no dot, "name"
    // becomes "nameTmp".
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return fileName + "Tmp";
    return fileName.substr(0, dot) + "Tmp" + fileName.substr(dot);
}

}  // namespace ZELK::UI
