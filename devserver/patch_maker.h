#pragma once

#include <filesystem>

namespace ZELK::DevServer {

// Writes a "BSDIFF40" patch that turns oldFile into newFile. Throws
// std::runtime_error (or the diff's std::system_error) on failure.
void makePatch(const std::filesystem::path& oldFile, const std::filesystem::path& newFile,
               const std::filesystem::path& patchFile);

}  // namespace ZELK::DevServer
