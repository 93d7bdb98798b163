/*
 * Loads a whole file into one heap buffer: it seeks to the end for the size, allocates, reads
 * everything in one call and checks the close. The first step that fails throws through
 * throwFailure with the failure number the caller gave for that step.
 */
#include "platform/bsdiff/whole_file.h"

#include <cstdio>

#include "platform/bsdiff/c_file.h"

namespace ZELK::Platform::BsdiffDetail {

WholeFile readWholeFile(const std::string& path, const WholeFileFailures& failures) {
    CFile file(path, "rb");
    if (!file) {
        throwFailure(failures.open, "Open failed :%s", path.c_str());
    }
    if (fseeko(file.get(), 0, SEEK_END) != 0) {
        throwFailure(failures.seek, "Seek failed :%s", path.c_str());
    }
    WholeFile content;
    // ftello returns -1 on failure, which is reported as a seek failure.
    content.size = ftello(file.get());
    if (content.size < 0) {
        throwFailure(failures.seek, "Seek failed :%s", path.c_str());
    }
    content.bytes = allocateBytes(content.size);
    if (!content.bytes) {
        throwFailure(failures.allocate, "Malloc failed :%s", path.c_str());
    }
    const auto wanted = static_cast<std::size_t>(content.size);
    // A short read, such as from a file that shrank after its size was taken, counts as a read
    // failure.
    if (fseeko(file.get(), 0, SEEK_SET) != 0 ||
        std::fread(content.bytes.get(), 1, wanted, file.get()) != wanted) {
        throwFailure(failures.read, "Read failed :%s", path.c_str());
    }
    // A failed close is reported by its own number, not ignored.
    if (!file.close()) {
        throwFailure(failures.close, "Close failed :%s", path.c_str());
    }
    return content;
}

}  // namespace ZELK::Platform::BsdiffDetail
