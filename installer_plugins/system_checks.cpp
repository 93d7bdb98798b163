/*
 * Backs two plug-in checks: a running-process lookup by file name and a bitmap header test.
 */
#include "installer_plugins/system_checks.h"

#include <array>
#include <fstream>
#include <iostream>

#include "core/string_util.h"
#include "platform/misc.h"

namespace ZELK::InstallerPlugins {

bool isProcessRunning(const std::string& exeName) {
    const std::string name = Core::StringUtil::replaceAll(exeName, "\"", "");
    if (name.empty()) return false;
    // Any nonzero result counts as a running process.
    return Platform::Misc::getProcessorID(name) != 0;
}

bool isBitmapImageFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A failed open is only logged; the read below then fails and the result is false.
    if (!file.is_open()) std::cerr << "Fail to open the file:" << path << std::endl;
    std::array<char, 14> header{};
    // A file shorter than 14 bytes fails the read and gives false.
    if (!file.read(header.data(), header.size())) return false;
    return header[0] == 'B' && header[1] == 'M';
}

}  // namespace ZELK::InstallerPlugins
