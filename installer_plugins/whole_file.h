#pragma once

#include <string>

namespace ZELK::InstallerPlugins {

// Reads the whole file in binary into `content`. On failure writes
// "Failed to open file: <path>" or "Failed to read the entire file!" to
// standard error and returns false; `content` then holds no usable text. Any
// thread.
bool readWholeFile(const std::string& path, std::string& content);

}  // namespace ZELK::InstallerPlugins
