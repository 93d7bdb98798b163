#pragma once

// The addresses the web layer loads, built from what the screens pass: local
// page names under the program's resources/html folder, absolute page paths,
// web addresses, and HTML texts whose "../" asset references are bent onto
// the custom resource scheme. Pure functions; any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace ZELK::UI {

inline constexpr const char* kCustomSchemeBase = "zelksdkcustomscheme://resources";

// A file: address of an absolute path: "file://" + the path with every "\"
// made "/" and "%", "#" and "?" percent-encoded (they would end the path).
std::string fileAddress(std::string_view path);

// "file://" + folder + "/resources/html/" + name + ".html" (as fileAddress).
std::string resourcePageAddress(const std::filesystem::path& programFolder, std::string_view name);
// The in-place form of loadIframeRequests: under the HTML resource path itself.
std::string resourcePageAddressUnder(const std::filesystem::path& htmlResourcePath, std::string_view name);

// A page name that names a page outside the resources: it contains ":" or
// starts with "/".
bool isAbsolutePageName(std::string_view name);
// name + ".html" with "\" made "/"; a path that starts with "/" becomes a
// file: address.
std::string absolutePageAddress(std::string_view name);

// Starts with "http://" or "https://", ASCII letters in any case: a page
// name that is loaded as it is. Not a check of the address (see
// Core::isWebAddress for what may leave the app).
bool hasWebScheme(std::string_view name);

// "zelksdkcustomscheme://resources/" + the name of the folder that holds
// the page named by `base` + "/".
std::string customSchemePrefix(std::string_view base);
// Every "../" of `html` replaced by customSchemePrefix(base).
std::string rewriteRelativeAssets(std::string_view html, std::string_view base);

// The text of a view up to its first NUL.
std::string_view untilNul(std::string_view text);

}  // namespace ZELK::UI
