#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ZELK::DevServer {

// The answers of the launcher API, read from a content folder that the
// content builder wrote: "catalog.json" plus the files under "files/" and the
// provision fixtures under "provision/". Download addresses are stored as
// paths below "files/" and turned into absolute URLs of the listener that
// answers, so one content folder serves any port and scheme.
// Thread-safety: immutable after construction; all getters are const.
class ContentCatalog {
public:
    // Throws std::runtime_error naming the problem when the folder or its
    // catalog is missing or malformed.
    explicit ContentCatalog(const std::filesystem::path& folder);
    ~ContentCatalog();
    ContentCatalog(const ContentCatalog&) = delete;
    ContentCatalog& operator=(const ContentCatalog&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path filesRoot() const { return folder_ / "files"; }
    std::filesystem::path provisionRoot() const { return folder_ / "provision"; }

    // Each returns the JSON body, or nothing when the app or version is unknown.
    // `baseUrl` is "scheme://host:port" of the answering listener.
    std::optional<std::string> commandLine(const std::string& appId) const;
    std::optional<std::string> launcherVersion() const;
    std::optional<std::string> launcherNotice(const std::string& language, const std::string& version) const;
    std::optional<std::string> launcherFiles(const std::string& version, const std::string& baseUrl) const;
    std::optional<std::string> gameVersions(const std::string& appId) const;
    std::optional<std::string> gameFiles(const std::string& appId, const std::string& version,
                                         const std::string& baseUrl) const;
    std::optional<std::string> gamePatch(const std::string& appId, const std::string& from, const std::string& to,
                                         const std::string& baseUrl) const;
    std::optional<std::string> promotion(const std::string& appId, const std::string& baseUrl) const;

private:
    struct Data;
    std::filesystem::path folder_;
    std::unique_ptr<Data> data_;
};

}  // namespace ZELK::DevServer
