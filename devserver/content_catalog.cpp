/*
 * Loads "catalog.json" once, checks the shape that the getters rely on, and then only reads the
 * parsed tree. Each getter looks up an app or version and returns a newly dumped JSON body, or
 * nothing when the key is absent. Getters that hand out downloads pass their answer through
 * withUrls, which turns stored paths below "files/" into absolute addresses built from the
 * caller's baseUrl. The parsed tree is the only shared state and is not changed after the
 * constructor returns.
 */
#include "devserver/content_catalog.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "devserver/http_types.h"

namespace ZELK::DevServer {

using nlohmann::json;

// Holds the parsed catalog behind the pointer, which keeps the nlohmann type out of the header.
struct ContentCatalog::Data {
    json catalog;
};

namespace {

// Replaces stored file references by absolute addresses of the answering
// listener: {"file": p} gives "downloadUrl", {"image_file": p} gives "image_src".
json withUrls(json value, const std::string& baseUrl) {
    if (value.is_array()) {
        for (auto& e : value) e = withUrls(std::move(e), baseUrl);
    } else if (value.is_object()) {
        for (auto& [key, member] : value.items()) member = withUrls(std::move(member), baseUrl);
        // Both reference kinds are checked on every object; a reference that is not a string is
        // left unchanged and gets no address.
        for (const auto& [ref, urlKey] : {std::pair{"file", "downloadUrl"}, std::pair{"image_file", "image_src"}}) {
            auto it = value.find(ref);
            if (it != value.end() && it->is_string()) {
                value[urlKey] = baseUrl + "/files/" + percentEncodePath(it->get<std::string>());
                value.erase(ref);
            }
        }
    }
    return value;
}

// Returns null for a missing key and for a parent that is not an object, so chained lookups on
// request values never throw.
const json* find(const json& parent, const std::string& key) {
    if (!parent.is_object()) return nullptr;
    auto it = parent.find(key);
    return it == parent.end() ? nullptr : &*it;
}

void require(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error("content catalog: " + what);
}

}  // namespace

// The checks below guarantee "launcher", "launcher.versions", "apps" and each app's "versions" and
// "files". That is why the getters can index these members without testing them first.
ContentCatalog::ContentCatalog(const std::filesystem::path& folder) : folder_(folder), data_(std::make_unique<Data>()) {
    const auto file = folder / "catalog.json";
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("content folder " + folder.string() + " has no readable catalog.json");
    try {
        data_->catalog = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    } catch (const json::parse_error& e) {
        throw std::runtime_error("content catalog " + file.string() + " is not JSON: " + e.what());
    }
    const json& c = data_->catalog;
    require(c.is_object(), "the root must be an object");
    const json* launcher = find(c, "launcher");
    require(launcher && launcher->is_object(), "member \"launcher\" must be an object");
    require(find(*launcher, "latest") && (*launcher)["latest"].is_string(), "\"launcher.latest\" must be a text");
    require(find(*launcher, "versions") && (*launcher)["versions"].is_object(),
            "\"launcher.versions\" must be an object");
    // The latest version must be a key of the version map; for example, latest "1.2.0" needs
    // versions["1.2.0"].
    require(find((*launcher)["versions"], (*launcher)["latest"].get<std::string>()) != nullptr,
            "\"launcher.latest\" names a version without a file list");
    const json* apps = find(c, "apps");
    require(apps && apps->is_object(), "member \"apps\" must be an object");
    for (const auto& [id, app] : apps->items()) {
        require(app.is_object(), "app " + id + " must be an object");
        // "patches", "images" and "commandline" are optional, so the getters look them up with
        // find or value.
        require(find(app, "versions") && app["versions"].is_array(), "app " + id + " lacks \"versions\"");
        require(find(app, "files") && app["files"].is_object(), "app " + id + " lacks \"files\"");
    }
    require(std::filesystem::is_directory(filesRoot()), "folder " + filesRoot().string() + " is missing");
}

ContentCatalog::~ContentCatalog() = default;

// An app without "commandline" gets a default; for example, app "42" yields
// {"commandline":"app_id=42"}.
std::optional<std::string> ContentCatalog::commandLine(const std::string& appId) const {
    const json* app = find(data_->catalog["apps"], appId);
    if (!app) return std::nullopt;
    return json{{"commandline", app->value("commandline", "app_id=" + appId)}}.dump();
}

std::optional<std::string> ContentCatalog::launcherVersion() const {
    // A root array of one object: the version readers take the first member.
    return json::array({{{"version", data_->catalog["launcher"]["latest"]}}}).dump();
}

// Only known versions get an answer. Title and contents fall back separately, so a notice with
// only a title still gets the default contents. The language is echoed back and does not select
// any text.
std::optional<std::string> ContentCatalog::launcherNotice(const std::string& language,
                                                          const std::string& version) const {
    const json& launcher = data_->catalog["launcher"];
    if (!find(launcher["versions"], version)) return std::nullopt;
    json notice = launcher.value("notice", json::object());
    return json{{"title", notice.value("title", "Launcher " + version)},
                {"contents", notice.value("contents", "A new launcher version is available.")},
                {"version", version},
                {"language", language}}
        .dump();
}

std::optional<std::string> ContentCatalog::launcherFiles(const std::string& version,
                                                         const std::string& baseUrl) const {
    const json* v = find(data_->catalog["launcher"]["versions"], version);
    if (!v) return std::nullopt;
    // A version without a "files" member answers an empty list rather than nothing.
    return withUrls(json{{"files", v->value("files", json::array())}}, baseUrl).dump();
}

std::optional<std::string> ContentCatalog::gameVersions(const std::string& appId) const {
    const json* app = find(data_->catalog["apps"], appId);
    if (!app) return std::nullopt;
    // The versions array is returned exactly as stored, so its order is whatever the catalog
    // holds.
    return (*app)["versions"].dump();
}

std::optional<std::string> ContentCatalog::gameFiles(const std::string& appId, const std::string& version,
                                                     const std::string& baseUrl) const {
    const json* app = find(data_->catalog["apps"], appId);
    if (!app) return std::nullopt;
    const json* files = find((*app)["files"], version);
    if (!files) return std::nullopt;
    return withUrls(json{{"files", *files}}, baseUrl).dump();
}

std::optional<std::string> ContentCatalog::gamePatch(const std::string& appId, const std::string& from,
                                                     const std::string& to, const std::string& baseUrl) const {
    const json* app = find(data_->catalog["apps"], appId);
    if (!app) return std::nullopt;
    const json* patches = find(*app, "patches");
    if (!patches) return std::nullopt;
    // Patches are keyed "from/to"; for example, from "1.0" to "1.1" looks up "1.0/1.1". A missing
    // "patches" member or key answers nothing.
    const json* patch = find(*patches, from + "/" + to);
    if (!patch) return std::nullopt;
    return withUrls(*patch, baseUrl).dump();
}

std::optional<std::string> ContentCatalog::promotion(const std::string& appId, const std::string& baseUrl) const {
    const json* app = find(data_->catalog["apps"], appId);
    if (!app) return std::nullopt;
    // Image entries with "image_file" come back with "image_src" addresses; an app without images
    // gets an empty list.
    return withUrls(json{{"imagelist", app->value("images", json::array())}}, baseUrl).dump();
}

}  // namespace ZELK::DevServer
