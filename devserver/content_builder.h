#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace ZELK::DevServer {

// What a build produced, for the tool's summary line.
struct ContentBuildSummary {
    int launcherVersions = 0;
    int apps = 0;
    int gameVersions = 0;
    int patchedFiles = 0;
};

using PatchFunction = std::function<void(const std::filesystem::path& oldFile, const std::filesystem::path& newFile,
                                         const std::filesystem::path& patchFile)>;

// Builds a content folder for the server from plain folders:
//   <source>/launcher/<version>/...        the launcher's files per version
//   <source>/apps/<app id>/<version>/...   a game's files per version; each
//                                          version holds a meta.json whose
//                                          "launch" and "icon" name its files
//   <source>/provision/<endpoint>.json     provision answers (optional)
//   <source>/site.json                     optional: launcher "latest" and
//       "notice" {title, contents}; per app "commandline", "unreleased"
//       versions, "excludePath" prefixes and promotion "images"
//       [{"link", "image"}] with images relative to <source>
// It writes "catalog.json" (file lists with SHA-1 and sizes, versions newest
// first, patch lists between consecutive versions) and copies every file
// below "files/". Versions are ordered by their dotted numbers.
// The output is assembled beside `out` and renamed into place, so a failed
// build leaves an earlier content folder untouched. Throws
// std::runtime_error naming the offending file or value.
ContentBuildSummary buildContent(const std::filesystem::path& source, const std::filesystem::path& out,
                                 const PatchFunction& makePatch);

// Orders dotted versions: true when a is newer than b ("1.10.0" > "1.9.2").
bool versionNewer(const std::string& a, const std::string& b);

}  // namespace ZELK::DevServer
