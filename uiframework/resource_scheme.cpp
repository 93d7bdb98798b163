#include "uiframework/resource_scheme.h"

#include "core/file_util.h"
#include "core/percent_encoding.h"
#include "uiframework/page_overlay.h"

#include <algorithm>
#include <cctype>

namespace ZELK::UI {
namespace {

// Scripts may come only from the app's own places; remote frames keep their
// own policies.
constexpr char kContentSecurityPolicy[] =
    "script-src 'self' 'unsafe-inline' 'unsafe-eval' file: data: blob: zelksdkcustomscheme: "
    "http://zelksdkcustomscheme.local";

// Casting to unsigned char keeps std::tolower defined for bytes above 127, which it leaves
// unchanged.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct SplitUrl {
    std::string scheme;     // lower case
    std::string authority;  // as written
    std::string path;       // up to "?" or "#"
};

// Only "scheme://authority/path" forms; nothing for anything else.
std::optional<SplitUrl> splitUrl(const std::string& url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    SplitUrl parts;
    parts.scheme = lower(url.substr(0, colon));
    const std::size_t authorityStart = colon + 3;
    const std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    parts.authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (authorityEnd == std::string::npos || url[authorityEnd] != '/') return parts;
    const std::size_t pathEnd = url.find_first_of("?#", authorityEnd);
    parts.path = url.substr(authorityEnd, pathEnd - authorityEnd);
    return parts;
}

bool isResourceAuthority(const SplitUrl& parts) {
    // The whole authority is compared, so "resources:80" or "u@resources" are refused rather than
    // trimmed.
    const std::string host = lower(parts.authority);  // a port or user part never matches
    return (parts.scheme == kCustomScheme && host == kCustomSchemeHost) ||
           (parts.scheme == "http" && host == kMadeUpHost);
}

// Splits on "/" and refuses a segment that is exactly "..". "/a/../b" is refused, while "/a..b"
// and "/..x" pass. Running while start <= size also visits the empty segment after a trailing "/",
// which never matches.
bool hasDotDotSegment(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// Compares canonical paths one component at a time. With outer /srv/res, /srv/res/a.css is below
// it, /srv/resources/a.css fails on "resources" != "res", and /srv/res itself fails because no
// component remains.
bool isBelow(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the empty last element of a trailing "/"
        if (i == inner.end() || *i != *o) return false;
    }
    return i != inner.end();
}

}  // namespace

std::string madeUpHostUrl(const std::string& relativePath) {
    return std::string(kMadeUpOrigin) + "/" + relativePath;
}

// The extension is what follows the last "." of the part after the last "/", matched
// case-sensitively. "x/a.min.js" gives the js type, ".css" gives text/css, and "a.PNG" or "README"
// gives "".
std::string resourceMimeType(const std::string& fileName) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"css", "text/css"},     {"js", "application/x-javascript"},
        {"html", "text/html"},   {"jpg", "image/jpeg"},
        {"png", "image/png"},    {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},    {"bmp", "image/bmp"},
        {"ico", "image/x-icon"}, {"tif", "image/tiff"},
        {"tiff", "image/tiff"},  {"json", "application/json"},
        {"svg", "image/svg+xml"}, {"woff2", "font/woff2"},
    };
    const std::size_t slash = fileName.find_last_of('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return {};
    const std::string extension = name.substr(dot + 1);
    for (const auto& [known, type] : kTypes) {
        if (extension == known) return type;
    }
    return {};
}

// Returns "?" for a value outside the enumerators.
const char* refusalName(ResourceRefusal refusal) {
    switch (refusal) {
        case ResourceRefusal::None: return "served";
        case ResourceRefusal::NotResourceAddress: return "not a resource address";
        case ResourceRefusal::BadEscape: return "bad percent escape";
        case ResourceRefusal::Traversal: return "path climbs or holds NUL or backslash";
        case ResourceRefusal::NoFile: return "no file name";
        case ResourceRefusal::Outside: return "outside the resource folder";
        case ResourceRefusal::UnknownType: return "file type not served";
    }
    return "?";
}

ResourceLocation locateResource(const std::string& url, const std::filesystem::path& root) {
    ResourceLocation location;
    const std::optional<SplitUrl> parts = splitUrl(url);
    if (!parts || !isResourceAuthority(*parts)) {
        location.refusal = ResourceRefusal::NotResourceAddress;
        return location;
    }
    std::string path;
    // Decoding happens before the traversal test, so "%2e%2e" is caught as ".." and "%5c" as a
    // backslash.
    if (!Core::urlDecodeStrict(parts->path, path)) {
        location.refusal = ResourceRefusal::BadEscape;
        return location;
    }
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos || hasDotDotSegment(path)) {
        location.refusal = ResourceRefusal::Traversal;
        return location;
    }
    // Leading slashes are dropped, so "//a.css" names "a.css". An empty path, "/" alone or a
    // trailing "/" names no file.
    const std::size_t first = path.find_first_not_of('/');
    if (first == std::string::npos || path.back() == '/') {
        location.refusal = ResourceRefusal::NoFile;
        return location;
    }
    location.relativePath = path.substr(first);
    // relativePath never starts with "/", so the join cannot replace root with an absolute path.
    location.file = root / location.relativePath;
    std::error_code ec;
    // weakly_canonical resolves links in the existing part of each path, so a link inside the
    // folder that points outside is refused. An error on the root skips the file and also refuses.
    const std::filesystem::path realRoot = std::filesystem::weakly_canonical(root, ec);
    const std::filesystem::path realFile = ec ? std::filesystem::path() : std::filesystem::weakly_canonical(location.file, ec);
    if (ec || !isBelow(realFile, realRoot)) {
        location.refusal = ResourceRefusal::Outside;
        return location;
    }
    // The type is checked last, so an UnknownType location still carries its file and relative
    // path.
    location.mimeType = resourceMimeType(location.relativePath);
    if (location.mimeType.empty()) location.refusal = ResourceRefusal::UnknownType;
    return location;
}

std::optional<std::filesystem::path> filePathOfUrl(const std::string& url) {
    const std::optional<SplitUrl> parts = splitUrl(url);
    // Only an empty or "localhost" authority is accepted. The query and fragment are dropped by
    // splitUrl, and a host with no path gives nothing.
    if (!parts || parts->scheme != "file" || !(parts->authority.empty() || lower(parts->authority) == "localhost")) {
        return std::nullopt;
    }
    std::string path;
    if (parts->path.empty() || !Core::urlDecodeStrict(parts->path, path) || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return std::filesystem::path(path);
}

// Access-Control-Allow-Origin "*" lets pages of any origin read these replies. Only HTML documents
// get the script policy.
std::vector<std::pair<std::string, std::string>> ResourceReply::headers() const {
    std::vector<std::pair<std::string, std::string>> list;
    if (!mimeType.empty()) list.emplace_back("Content-Type", mimeType);
    list.emplace_back("Access-Control-Allow-Origin", "*");
    if (mimeType == "text/html") list.emplace_back("Content-Security-Policy", kContentSecurityPolicy);
    return list;
}

ResourceResponder::ResourceResponder(std::filesystem::path root, const PageOverlay& overlay)
    : root_(std::move(root)), overlay_(overlay) {}

// The overlay key is location.file, root_ joined with the decoded path, not its canonical form. An
// overlay page is served even when no such file exists on disk.
ResourceReply ResourceResponder::respond(const std::string& url) const {
    ResourceReply reply;
    const ResourceLocation location = locateResource(url, root_);
    if (!location.served()) {
        reply.refusal = location.refusal;
        return reply;
    }
    reply.mimeType = location.mimeType;
    if (const std::shared_ptr<const std::string> stored = overlay_.find(location.file)) {
        reply.status = 200;
        reply.body = *stored;
        return reply;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(location.file, ec)) {
        reply.status = 404;
        return reply;
    }
    // A read error gives 500 with an empty body rather than partial bytes.
    reply.body = Core::FileUtil::readFile(location.file, ec);
    reply.status = ec ? 500 : 200;
    if (ec) reply.body.clear();
    return reply;
}

std::optional<ResourceReply> ResourceResponder::respondFromOverlay(const std::string& fileUrl) const {
    const std::optional<std::filesystem::path> path = filePathOfUrl(fileUrl);
    if (!path) return std::nullopt;
    const std::shared_ptr<const std::string> stored = overlay_.find(*path);
    if (!stored) return std::nullopt;
    ResourceReply reply;
    reply.status = 200;
    // An unknown or missing extension falls back to text/html. headers() then also sends the
    // script policy for it.
    reply.mimeType = resourceMimeType(path->filename().string());
    if (reply.mimeType.empty()) reply.mimeType = "text/html";
    reply.body = *stored;
    return reply;
}

std::string publishGeneratedPage(PageOverlay& overlay, const std::filesystem::path& root, std::string html) {
    const std::string relative = "_generated/page" + std::to_string(overlay.nextSerial()) + ".html";
    overlay.put(root / relative, std::move(html));
    return madeUpHostUrl(relative);
}

}  // namespace ZELK::UI
