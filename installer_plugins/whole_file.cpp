/*
 * Reads a whole file by opening it at its end, taking that position as the size only for a regular
 * file, seeking back and reading exactly that many bytes into the resized string.
 */
#include "installer_plugins/whole_file.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace ZELK::InstallerPlugins {

bool readWholeFile(const std::string& path, std::string& content) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        std::cerr << "Failed to open file: " << path << std::endl;
        return false;
    }
    // A folder or a device opens too, but its end position is no size.
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(path, ec);
    const std::streamoff size = regular ? std::streamoff(file.tellg()) : -1;
    if (size >= 0 && file.seekg(0, std::ios::beg)) {
        content.resize(static_cast<std::size_t>(size));
        file.read(content.data(), size);
    }
    // A failed seek or a short read sets the stream's fail state and is reported the same way as a
    // file that is not regular.
    if (size < 0 || file.fail() || file.bad()) {
        std::cerr << "Failed to read the entire file!" << std::endl;
        return false;
    }
    return true;
}

}  // namespace ZELK::InstallerPlugins
