#pragma once

#include <filesystem>
#include <string>

namespace ZELK::DevServer {

// SHA-1 of a file's bytes as 40 lower-case hexadecimal digits.
// Throws std::runtime_error naming the file when it cannot be read.
std::string sha1HexOfFile(const std::filesystem::path& file);

// SHA-1 and SHA-256 of bytes in memory, as lower-case hexadecimal digits.
std::string sha1HexOfBytes(const std::string& bytes);
std::string sha256HexOfBytes(const std::string& bytes);

}  // namespace ZELK::DevServer
