/*
 * Builds a development-server content tree from a source folder: launcher and app version folders
 * are copied into a staging folder beside the output, every file is hashed with SHA-1, and
 * catalog.json records file lists, version order and patches between consecutive app versions.
 * versionNewer orders versions newest first. Every problem throws runtime_error with a "content:"
 * prefix; the staging folder is then removed, and only a finished build replaces the output, by
 * rename.
 */
#include "devserver/content_builder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "devserver/file_digest.h"

namespace ZELK::DevServer {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// SHA-1 hex digest and byte size of one copied file, as written into the catalog.
struct FileInfo {
    std::string hash;
    std::uint64_t size = 0;
};
using FileMap = std::map<std::string, FileInfo>;  // list path -> facts, sorted

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("content: " + what); }

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

json readJson(const fs::path& file) {
    // Parse errors are rethrown naming the file; fail never returns, so no value is needed after
    // it.
    try {
        return json::parse(readText(file));
    } catch (const json::parse_error& e) {
        fail(file.string() + " is not JSON: " + e.what());
    }
}

// A name that is safe as one path segment on the server and in URLs.
void checkName(const std::string& name, const std::string& what) {
    // Empty, "." and ".." are rejected, so a name cannot address the folder itself or its parent;
    // "1.0-beta_2" passes, "a/b" fails.
    bool ok = !name.empty() && name != "." && name != ".." &&
              std::all_of(name.begin(), name.end(), [](unsigned char c) {
                  return std::isalnum(c) || c == '.' || c == '-' || c == '_';
              });
    if (!ok) fail(what + " \"" + name + "\" may hold only letters, digits, '.', '-' and '_'");
}

std::vector<std::string> subfolders(const fs::path& folder) {
    std::vector<std::string> out;
    // A missing folder gives an empty list; callers then fail for having no versions.
    if (!fs::is_directory(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.is_directory()) out.push_back(e.path().filename().string());
    }
    return out;
}

std::vector<std::string> newestFirst(std::vector<std::string> versions) {
    // Newest first, so "1.10" sorts before "1.9".
    std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return versionNewer(a, b); });
    return versions;
}

// Copies every file below `from` to `to`, recording list paths ("a/b.bin").
FileMap copyTree(const fs::path& from, const fs::path& to) {
    FileMap files;
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        if (e.is_directory()) continue;
        if (!e.is_regular_file()) fail(e.path().string() + " is neither a file nor a folder");
        // generic_string uses '/', so list paths read the same on every platform.
        const std::string rel = fs::relative(e.path(), from).generic_string();
        const fs::path target = to / rel;
        fs::create_directories(target.parent_path());
        fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
        const std::uint64_t size = fs::file_size(e.path());
        // Sizes above the 32-bit unsigned maximum fail the build.
        if (size > std::numeric_limits<std::uint32_t>::max()) fail(e.path().string() + " is larger than 4 GiB - 1");
        files[rel] = FileInfo{sha1HexOfFile(e.path()), size};
    }
    return files;
}

json fileList(const FileMap& files, const std::string& prefix) {
    json list = json::array();
    for (const auto& [path, info] : files) {
        // "file" is the download path below the files root; prefix already ends in '/'.
        list.push_back({{"path", path}, {"fileHash", info.hash}, {"fileSize", info.size}, {"file", prefix + path}});
    }
    return list;
}

void checkMeta(const fs::path& versionDir, const FileMap& files, const std::string& what) {
    auto it = files.find("meta.json");
    // meta.json must sit at the version root, where its list path is exactly "meta.json".
    if (it == files.end()) fail(what + " has no meta.json");
    json meta = readJson(versionDir / "meta.json");
    for (const char* key : {"launch", "icon"}) {
        if (!meta.is_object() || !meta.contains(key) || !meta[key].is_string()) {
            fail(what + ": meta.json needs a text \"" + key + "\"");
        }
        // Names are looked up as list paths, so they must be relative to the version folder and
        // use '/', such as "bin/game.exe".
        if (!files.count(meta[key].get<std::string>())) {
            fail(what + ": meta.json \"" + key + "\" names " + meta[key].get<std::string>() + ", which is not there");
        }
    }
}

json buildPatch(const fs::path& filesRoot, const std::string& app, const std::string& from, const FileMap& oldFiles,
                const std::string& to, const FileMap& newFiles, const json& excludePath,
                const PatchFunction& makePatch, int& patched) {
    const std::string base = "apps/" + app + "/";
    const std::string patchDir = base + "patches/" + from + "_to_" + to + "/";
    json entries = json::array();
    // The union of both versions' paths, sorted, so entries come out in path order.
    std::set<std::string> paths;
    for (const auto& [p, i] : oldFiles) paths.insert(p);
    for (const auto& [p, i] : newFiles) paths.insert(p);
    for (const auto& path : paths) {
        auto o = oldFiles.find(path);
        auto n = newFiles.find(path);
        // In the old version only: recorded as removed.
        if (n == newFiles.end()) {
            entries.push_back({{"change", "remove"}, {"path", path}});
        } else if (o == oldFiles.end()) {
            entries.push_back({{"change", "add"},
                               {"path", path},
                               {"fileHash", n->second.hash},
                               {"fileSize", n->second.size},
                               {"file", base + to + "/" + path}});
        } else if (o->second.hash != n->second.hash) {
            const fs::path patchFile = filesRoot / (patchDir + path + ".patch");
            fs::create_directories(patchFile.parent_path());
            // Called with the old file, the new file and the patch file to write, in that order;
            // the patch's hash and size are read back after it returns.
            makePatch(filesRoot / (base + from + "/" + path), filesRoot / (base + to + "/" + path), patchFile);
            ++patched;
            // A modify entry carries both the whole new file as "origin" and the patch, each with
            // hash and size.
            entries.push_back({{"change", "modify"},
                               {"path", path},
                               {"origin",
                                {{"fileHash", n->second.hash},
                                 {"fileSize", n->second.size},
                                 {"file", base + to + "/" + path}}},
                               {"patch",
                                {{"fileHash", sha1HexOfFile(patchFile)},
                                 {"fileSize", fs::file_size(patchFile)},
                                 {"file", patchDir + path + ".patch"}}}});
        }
    }
    // excludePath is passed through from site.json unchanged.
    return {{"excludePath", excludePath}, {"files", entries}};
}

void buildApp(const fs::path& source, const fs::path& appDir, const fs::path& filesRoot, const std::string& app,
              const json& site, json& catalogApp, ContentBuildSummary& summary, const PatchFunction& makePatch) {
    const auto versions = newestFirst(subfolders(appDir));
    if (versions.empty()) fail("app " + app + " has no version folders");
    std::set<std::string> unreleased;
    // Versions listed under "unreleased" in site.json get release 0, all others 1.
    for (const auto& v : site.value("unreleased", json::array())) unreleased.insert(v.get<std::string>());

    std::map<std::string, FileMap> files;
    json versionList = json::array();
    json fileLists = json::object();
    for (const auto& v : versions) {
        checkName(v, "version");
        files[v] = copyTree(appDir / v, filesRoot / "apps" / app / v);
        checkMeta(appDir / v, files[v], "app " + app + " version " + v);
        versionList.push_back({{"version", v}, {"release", unreleased.count(v) ? 0 : 1}});
        fileLists[v] = fileList(files[v], "apps/" + app + "/" + v + "/");
        ++summary.gameVersions;
    }
    json patches = json::object();
    // Patches link each version only to the next newer one: for 3.0, 2.0 and 1.0 the keys are
    // "2.0/3.0" and "1.0/2.0", with no direct 1.0 to 3.0 patch.
    for (std::size_t i = 0; i + 1 < versions.size(); ++i) {
        const std::string& to = versions[i];
        const std::string& from = versions[i + 1];
        patches[from + "/" + to] = buildPatch(filesRoot, app, from, files[from], to, files[to],
                                              site.value("excludePath", json::array()), makePatch,
                                              summary.patchedFiles);
    }
    json images = json::array();
    for (const auto& image : site.value("images", json::array())) {
        const std::string rel = image.value("image", "");
        // Paths holding ".." are rejected; only the file name is kept in the output, so two images
        // with the same file name in different folders land on one target, the later copy
        // overwriting the earlier.
        if (rel.empty() || rel.find("..") != std::string::npos) fail("app " + app + ": bad promotion image path");
        const fs::path target = filesRoot / "images" / app / fs::path(rel).filename();
        fs::create_directories(target.parent_path());
        fs::copy_file(source / rel, target, fs::copy_options::overwrite_existing);
        images.push_back({{"link", image.value("link", "")},
                          {"image_file", "images/" + app + "/" + fs::path(rel).filename().string()}});
    }
    // The command line defaults to "app_id=" followed by the app id.
    catalogApp = {{"commandline", site.value("commandline", "app_id=" + app)},
                  {"versions", versionList},
                  {"files", fileLists},
                  {"patches", patches},
                  {"images", images}};
}

}  // namespace

// True only when a is strictly newer than b, comparing dot-separated parts in turn with a missing
// part read as "0", so "1.2" and "1.2.0" are equal and give false both ways.
bool versionNewer(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& v) {
        std::vector<std::string> out;
        std::size_t pos = 0;
        for (;;) {
            std::size_t dot = v.find('.', pos);
            out.push_back(v.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos));
            if (dot == std::string::npos) return out;
            pos = dot + 1;
        }
    };
    auto pa = parts(a), pb = parts(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        std::string x = i < pa.size() ? pa[i] : "0", y = i < pb.size() ? pb[i] : "0";
        bool numeric = !x.empty() && !y.empty() && std::all_of(x.begin(), x.end(), ::isdigit) &&
                       std::all_of(y.begin(), y.end(), ::isdigit);
        if (numeric) {
            // Leading zeros are stripped, so "010" equals "10", and a run of only zeros becomes
            // empty; after that the longer digit string is the larger number, so "10" beats "9".
            x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size()) return x.size() > y.size();
        }
        // Otherwise the text is compared byte by byte: "1.b" is newer than "1.a", and in "10"
        // against "9a" the "9a" wins, since one side is not all digits.
        if (x != y) return x > y;
    }
    // Equal versions give false, which keeps the sort's ordering strict.
    return false;
}

ContentBuildSummary buildContent(const fs::path& source, const fs::path& out, const PatchFunction& makePatch) {
    if (!fs::is_directory(source)) fail("source folder " + source.string() + " does not exist");
    // site.json is optional; without it every setting takes its default.
    const json site = fs::exists(source / "site.json") ? readJson(source / "site.json") : json::object();
    if (!site.is_object()) fail("site.json must hold an object");

    fs::path staging = out;
    // The staging folder sits beside the output and carries the process id, so builds run by
    // different processes never share one; remove_all clears anything left from an earlier run
    // that had the same id.
    staging += ".building-" + std::to_string(::getpid());
    fs::remove_all(staging);
    ContentBuildSummary summary;
    try {
        const fs::path filesRoot = staging / "files";
        fs::create_directories(filesRoot);

        const json launcherSite = site.value("launcher", json::object());
        const auto launcherVersions = newestFirst(subfolders(source / "launcher"));
        if (launcherVersions.empty()) fail("no launcher version folders under " + (source / "launcher").string());
        // "latest" defaults to the newest launcher folder.
        json launcher = {{"latest", launcherSite.value("latest", launcherVersions.front())},
                         {"versions", json::object()}};
        if (launcherSite.contains("notice")) launcher["notice"] = launcherSite["notice"];
        for (const auto& v : launcherVersions) {
            checkName(v, "launcher version");
            FileMap files = copyTree(source / "launcher" / v, filesRoot / "launcher" / v);
            launcher["versions"][v] = {{"files", fileList(files, "launcher/" + v + "/")}};
            ++summary.launcherVersions;
        }
        // An explicit "latest" must match a launcher folder that was copied.
        if (!launcher["versions"].contains(launcher["latest"].get<std::string>())) {
            fail("site.json names launcher version " + launcher["latest"].get<std::string>() + ", which has no folder");
        }

        json apps = json::object();
        const json appSites = site.value("apps", json::object());
        // A missing apps folder gives an empty app list rather than a failure.
        for (const auto& app : subfolders(source / "apps")) {
            checkName(app, "app id");
            // apps[app] creates the catalog entry that buildApp fills.
            buildApp(source, source / "apps" / app, filesRoot, app, appSites.value(app, json::object()), apps[app],
                     summary, makePatch);
            ++summary.apps;
        }

        fs::create_directories(staging / "provision");
        if (fs::is_directory(source / "provision")) {
            for (const auto& e : fs::directory_iterator(source / "provision")) {
                // Only .json files are taken; anything else in the folder is ignored.
                if (e.path().extension() != ".json") continue;
                // Parsed only to fail early; the result is discarded.
                readJson(e.path());  // a fixture must be JSON
                fs::copy_file(e.path(), staging / "provision" / e.path().filename());
            }
        }
        {
            std::ofstream catalog(staging / "catalog.json", std::ios::binary);
            catalog << json{{"launcher", launcher}, {"apps", apps}}.dump(2) << "\n";
            // Flushing before the state check lets a failed write stop the build before the
            // rename.
            catalog.flush();
            if (!catalog) fail("cannot write " + (staging / "catalog.json").string());
        }
        // Between these two calls the output folder does not exist.
        fs::remove_all(out);
        fs::rename(staging, out);
    } catch (...) {
        // The error_code overload keeps cleanup from throwing over the original exception, which
        // is then rethrown.
        std::error_code ec;
        fs::remove_all(staging, ec);
        throw;
    }
    return summary;
}

}  // namespace ZELK::DevServer
