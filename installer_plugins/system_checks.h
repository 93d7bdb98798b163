#pragma once

#include <string>

namespace ZELK::InstallerPlugins {

// A process of the calling user runs whose executable file name equals
// `exeName` once its quotation marks are removed, ASCII letter case ignored.
// Only the file name is compared, so a name with a folder finds nothing.
bool isProcessRunning(const std::string& exeName);

// The file holds at least 14 bytes (a bitmap file header) and starts with
// "BM". A file that does not open writes "Fail to open the file:<path>" to
// standard error. Both checks are stateless; any thread.
bool isBitmapImageFile(const std::string& path);

}  // namespace ZELK::InstallerPlugins
