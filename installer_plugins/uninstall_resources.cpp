/*
 * Turns meta.json content into the uninstall resources text. The document is parsed with comments
 * refused. Then its launch name, the first uninstaller element's images and each delete element
 * are appended in turn to a ResourcesText, which puts "|" between items. A fault inside one delete
 * element is caught for that element alone and reported as an item error. Any other exception ends
 * the build, and the items appended before it are still returned.
 */
#include "installer_plugins/uninstall_resources.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "installer_plugins/special_folder.h"

namespace ZELK::InstallerPlugins {

namespace {

using nlohmann::json;

class ResourcesText {
public:
    void append(const std::string& item) {
        if (!text_.empty()) text_ += '|';
        text_ += item;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// False for anything that is not an object, so strings, numbers and null elements count as having
// no members.
bool hasMember(const json& object, const char* key) { return object.is_object() && object.contains(key); }

// Joins the rest of a CSIDL entry's path ("\Game Saves") onto a special
// folder. The rest is a Windows path below that folder: its separators become
// "/", and a ".." part, which would leave the folder, is refused.
std::string joinBelow(const std::string& folder, std::string rest) {
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::size_t start = 0;
    // Checks each "/"-separated part, including the empty one after a trailing "/" (start may
    // equal size); e.g. "/../.." splits into "", "..", ".." and throws at the second part.
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        // Only a part that is exactly ".." is refused; "a..b" and "..c" pass.
        if (rest.compare(start, end - start, "..") == 0 && end - start == 2) {
            throw std::invalid_argument("path leaves its special folder: " + rest);
        }
        start = end + 1;
    }
    // `rest` keeps its leading separator, so "\Game Saves" becomes folder + "/Game Saves".
    return folder + rest;
}

// One `delete` element's item, or nothing for an element that names no
// usable folder or key. Throws for members of the wrong type or missing.
std::optional<std::string> deleteItem(const json& element) {
    if (!hasMember(element, "type")) return std::nullopt;
    const std::string type = element.at("type").get<std::string>();
    if (type == "general") {
        return "folder;" + element.at("path").get<std::string>();
    }
    if (type == "registrykey") {
        const std::string root = element.at("root").get<std::string>();
        return "registrykey;" + root + "," + element.at("path").get<std::string>();
    }
    if (type == "CSIDL") {
        const std::string path = element.at("path").get<std::string>();
        const std::size_t separator = path.find_first_of("\\/");
        if (separator == std::string::npos) return std::nullopt;
        // Base 16 accepts an optional "0x" prefix. Non-hex text throws std::invalid_argument and a
        // value too large throws std::out_of_range, and the caller reports both as item errors.
        const unsigned long csidl = std::stoul(path.substr(0, separator), nullptr, 16);
        const std::optional<std::string> folder = specialFolderPath(csidl);
        // A number without a folder, or an empty folder, adds nothing and logs nothing.
        if (!folder || folder->empty()) return std::nullopt;
        return "folder;" + joinBelow(*folder, path.substr(separator));
    }
    return std::nullopt;
}

}  // namespace

std::string buildUninstallResources(const std::string& content) {
    ResourcesText result;
    try {
        // The fourth argument, false, makes comments a parse error.
        const json doc = json::parse(content, nullptr, true, false);
        if (!doc.is_null() && !doc.is_object()) {
            throw std::invalid_argument("the document is not a JSON object");
        }

        // A null launch is skipped, but any other non-string value throws and ends the whole
        // build.
        if (hasMember(doc, "launch") && !doc.at("launch").is_null()) {
            const std::string launch = doc.at("launch").get<std::string>();
            const std::size_t separator = launch.find_last_of("\\/");
            // E.g. "bin\Game.exe" gives "Game.exe", and "bin/" gives "", which adds no item.
            const std::string name = separator == std::string::npos ? launch : launch.substr(separator + 1);
            if (!name.empty()) result.append("launch;" + name);
        }

        if (hasMember(doc, "uninstaller") && doc.at("uninstaller").is_array() && !doc.at("uninstaller").empty()) {
            const json& first = doc.at("uninstaller").front();
            for (const char* key : {"logo", "side_cover"}) {
                if (hasMember(first, key) && first.at(key).is_string()) {
                    result.append(std::string(key) + ";" + first.at(key).get<std::string>());
                }
            }
        }

        if (hasMember(doc, "delete") && doc.at("delete").is_array()) {
            for (const json& element : doc.at("delete")) {
                try {
                    if (const std::optional<std::string> item = deleteItem(element)) result.append(*item);
                } catch (const std::exception& e) {
                    std::cerr << "Item parse error: " << e.what() << std::endl;
                }
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "JSON parse error: " << e.what() << std::endl;
    }
    return result.text();
}

}  // namespace ZELK::InstallerPlugins
