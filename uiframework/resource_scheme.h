#pragma once

// The custom resource scheme: "zelksdkcustomscheme://resources/<path>" and,
// for documents, iframes and fetch() (which Chromium will not load from an
// unregistered scheme), the made-up host "http://zelksdkcustomscheme.local/
// <path>". Both name a file below the HTML resource folder. The rules here
// are pure; the engine's IO worker serves their answers through the Fetch
// domain. Stateless apart from the overlay it is given; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZELK::UI {

class PageOverlay;

inline constexpr char kCustomScheme[] = "zelksdkcustomscheme";
inline constexpr char kCustomSchemeHost[] = "resources";
// Kept off DNS by the engine's resolver rule.
inline constexpr char kMadeUpHost[] = "zelksdkcustomscheme.local";
inline constexpr char kMadeUpOrigin[] = "http://zelksdkcustomscheme.local";

// The made-up-host address of a path below the HTML resource folder (no
// leading "/"; kept as given, so the caller percent-encodes what must be).
std::string madeUpHostUrl(const std::string& relativePath);

// The MIME type served for a file name, by its final extension (letter case
// kept); empty when the scheme does not serve that kind of file.
std::string resourceMimeType(const std::string& fileName);

// Why an address is not served.
enum class ResourceRefusal {
    None,
    NotResourceAddress,  // another scheme, host, port or user part
    BadEscape,           // "%" without two hex digits
    Traversal,           // a ".." segment, NUL or "\" in the decoded path
    NoFile,              // empty path, or one that ends in "/"
    Outside,             // resolves (through links) outside the folder
    UnknownType,         // an extension the scheme does not serve
};
const char* refusalName(ResourceRefusal refusal);

struct ResourceLocation {
    ResourceRefusal refusal = ResourceRefusal::None;
    std::string relativePath;    // decoded, without the leading "/"
    std::filesystem::path file;  // root / relativePath
    std::string mimeType;
    bool served() const { return refusal == ResourceRefusal::None; }
};

// The serving rule. Accepts the custom scheme with host "resources" and the
// made-up host; takes the path only (query and fragment dropped),
// percent-decoded; refuses "..", NUL and "\"; the weakly canonical file
// must lie below the weakly canonical `root`; the MIME type comes from the
// final extension.
ResourceLocation locateResource(const std::string& url, const std::filesystem::path& root);

// The path of a "file://" address, percent-decoded; nothing for another
// scheme, a remote host, a bad escape or NUL.
std::optional<std::filesystem::path> filePathOfUrl(const std::string& url);

// One answer of the responder.
struct ResourceReply {
    // 0: refused, the request is to fail; else an HTTP status (200, 404, 500).
    int status = 0;
    std::string mimeType;
    std::string body;
    ResourceRefusal refusal = ResourceRefusal::None;
    // The response headers, names as sent.
    std::vector<std::pair<std::string, std::string>> headers() const;
};

// Serves scheme and made-up-host addresses from the overlay, then from the
// files below `root`, and answers file:// addresses that the overlay holds.
class ResourceResponder {
public:
    // `overlay` is not owned and must outlive the responder.
    ResourceResponder(std::filesystem::path root, const PageOverlay& overlay);

    const std::filesystem::path& root() const { return root_; }

    // 200 with the bytes, 404 for a missing (or not regular) file, 500 when
    // it cannot be read, 0 when the address is refused.
    ResourceReply respond(const std::string& url) const;
    // The overlay's page for a file:// address; nothing when it holds none
    // (the engine then reads the file itself).
    std::optional<ResourceReply> respondFromOverlay(const std::string& fileUrl) const;

private:
    std::filesystem::path root_;
    const PageOverlay& overlay_;
};

// Stores an HTML text in the overlay below `root` under a name of its own
// and gives the made-up-host address that serves it: how a view shows an
// HTML text, never as a data: address (its document would have an opaque
// origin, where the page guard sees no navigation, and Chromium refuses
// long ones).
std::string publishGeneratedPage(PageOverlay& overlay, const std::filesystem::path& root, std::string html);

}  // namespace ZELK::UI
