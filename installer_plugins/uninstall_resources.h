#pragma once

#include <string>

namespace ZELK::InstallerPlugins {

// The uninstall resources of a game's meta.json content as one text: items
// "tag;value" joined by "|", in this order: "launch" (the executable's file
// name), "logo" and "side_cover" (of the first `uninstaller` element), then
// one "folder" or "registrykey" item per usable `delete` element. Values are
// not escaped.
//
// Never throws. Content that is not JSON, or a document that is neither an
// object nor null, ends the build with "JSON parse error: " on standard
// error and returns what was built so far; a `delete` element with a member
// of the wrong type or missing adds nothing and writes "Item parse error: ".
// Stateless; any thread.
std::string buildUninstallResources(const std::string& content);

}  // namespace ZELK::InstallerPlugins
