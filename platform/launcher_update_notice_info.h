/*
 * Holds the four texts of the launcher's release notice, fixed at construction; each getter
 * returns a copy of its string, so nothing a caller does to the result reaches the stored value.
 */
#pragma once

#include <string>

namespace ZELK::Core {

// The launcher's release notice as the server returns it. Immutable value.
class LauncherUpdateNoticeInfo {
public:
    // Copies each argument as given; no text is checked, trimmed or parsed.
    LauncherUpdateNoticeInfo(const std::string& title, const std::string& contents,
                             const std::string& version, const std::string& language)
        : title_(title), contents_(contents), version_(version), language_(language) {}

    std::string getTitle() const { return title_; }
    std::string getContents() const { return contents_; }
    std::string getVersion() const { return version_; }
    std::string getLanguage() const { return language_; }

private:
    std::string title_;
    std::string contents_;
    std::string version_;
    std::string language_;
};

}  // namespace ZELK::Core
