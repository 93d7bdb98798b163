#pragma once

#include <optional>
#include <string>

namespace ZELK::InstallerPlugins {

// The path of the special folder that a Windows CSIDL number names, without
// a trailing separator; nothing for a number without a counterpart here.
// Nothing is created. Any thread.
std::optional<std::string> specialFolderPath(unsigned long csidl);

}  // namespace ZELK::InstallerPlugins
