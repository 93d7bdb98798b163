/*
 * Releases the owned stream once, through close() or destruction.
 */
#include "platform/bsdiff/c_file.h"

namespace ZELK::Platform::BsdiffDetail {

CFile::~CFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool CFile::close() {
    // Cleared before fclose, so the destructor cannot close it again.
    std::FILE* file = file_;
    file_ = nullptr;
    return file == nullptr || std::fclose(file) == 0;
}

}  // namespace ZELK::Platform::BsdiffDetail
