/*
 * Builds load addresses from plain text. fileAddress escapes a path into a file: address. The
 * resource helpers join folder, name and ".html" before escaping, and absolutePageAddress handles
 * names that point outside the resources. customSchemePrefix and rewriteRelativeAssets point the
 * "../" references of an HTML text at the custom scheme.
 */
#include "uiframework/page_address.h"

#include "uiframework/ui_utilities.h"

namespace ZELK::UI {

std::string fileAddress(std::string_view path) {
    std::string out = "file://";
    for (const char c : path) {
        switch (c) {
            case '\\': out += '/'; break;
            // "%" itself is encoded so that a file name that already contains "%20" stays literal
            // instead of being decoded.
            case '%': out += "%25"; break;
            case '#': out += "%23"; break;
            case '?': out += "%3F"; break;
            default: out += c;
        }
    }
    return out;
}

std::string resourcePageAddress(const std::filesystem::path& programFolder, std::string_view name) {
    return fileAddress(programFolder.string() + "/resources/html/" + std::string(name) + ".html");
}

std::string resourcePageAddressUnder(const std::filesystem::path& htmlResourcePath, std::string_view name) {
    return fileAddress(htmlResourcePath.string() + "/" + std::string(name) + ".html");
}

bool isAbsolutePageName(std::string_view name) {
    return name.find(':') != std::string_view::npos || (!name.empty() && name.front() == '/');
}

std::string absolutePageAddress(std::string_view name) {
    // Only a leading "/" gets the file: form. A name containing ":", such as "C:\a", becomes
    // "C:/a.html" with no scheme added and no escaping.
    if (!name.empty() && name.front() == '/') return fileAddress(std::string(name) + ".html");
    return replaceAll(std::string(name) + ".html", "\\", "/");
}

bool hasWebScheme(std::string_view name) {
    auto startsWith = [name](std::string_view prefix) {
        if (name.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = name[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

std::string customSchemePrefix(std::string_view base) {
    const std::size_t lastSeparator = base.find_last_of("/\\");
    const std::size_t fileLength = lastSeparator == std::string_view::npos ? base.size() : base.size() - lastSeparator - 1;
    const std::string_view folder =
        fileLength + 1 > base.size() ? base : base.substr(0, base.size() - fileLength - 1);
    const std::size_t folderSeparator = folder.find_last_of("/\\");
    const std::string_view folderName =
        folderSeparator == std::string_view::npos ? folder : folder.substr(folderSeparator + 1);
    return std::string(kCustomSchemeBase) + "/" + std::string(folderName) + "/";
}

std::string rewriteRelativeAssets(std::string_view html, std::string_view base) {
    return replaceAll(std::string(html), "../", customSchemePrefix(base));
}

std::string_view untilNul(std::string_view text) {
    // Without a NUL the whole text is returned.
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

}  // namespace ZELK::UI
