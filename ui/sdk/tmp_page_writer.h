#pragma once

// Pages made from a template at run time (error embeds, copies of a screen's
// page, one page per news tab). They go to the UI library's page overlay under
// their path below the HTML resource folder, so shipped files are never
// rewritten and the page is found wherever the program was started.
// Thread-safe (the overlay is).

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ZELK::UI {

class TmpPageWriter {
public:
    using Replacements = std::vector<std::pair<std::string, std::string>>;

    // `folder` is relative to getLocalHTMLResourcePath(), e.g.
    // "promotion_banner/html".
    explicit TmpPageWriter(std::string folder);

    // The template `templateName` of the folder (the overlay's copy, else
    // the file; a missing or unreadable one gives an empty text) with each
    // placeholder replaced in order, stored as `outName` in the same folder.
    // Returns the text stored.
    std::string write(const std::string& templateName, const std::string& outName,
                      const Replacements& replacements) const;

    // The template `templateName` of the folder: the overlay's copy, else the
    // file; empty (and logged) when neither can be read.
    std::string readTemplate(const std::string& templateName) const;
    // Stores `text` as `outName` in the folder.
    void store(const std::string& outName, std::string text) const;

    // The stored page's text; empty when none.
    std::string read(const std::string& name) const;
    std::filesystem::path pathOf(const std::string& name) const;

    // "name.html" -> "nameTmp.html".
    static std::string tmpName(const std::string& fileName);

private:
    std::string folder_;
};

}  // namespace ZELK::UI
