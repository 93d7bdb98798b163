#pragma once

#include <cstdio>
#include <string>

namespace ZELK::Platform::BsdiffDetail {

// Owns a C stream. Its close is attempted at most once: after close(), even a
// failed one, the destructor leaves the stream alone. Not thread-safe.
class CFile {
public:
    CFile() = default;
    CFile(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {}
    explicit CFile(std::FILE* file) : file_(file) {}
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

    // True when the stream flushed and closed cleanly.
    bool close();

private:
    std::FILE* file_ = nullptr;
};

}  // namespace ZELK::Platform::BsdiffDetail
