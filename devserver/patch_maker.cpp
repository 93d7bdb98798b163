/*
 * Writes a binary patch between two files, either through the linked bsdiff library or, when the
 * build lacks it, by running the bsdiff program found on PATH and waiting for it to exit. A
 * failure reported by either path becomes a std::runtime_error.
 */
#include "devserver/patch_maker.h"

#include <stdexcept>
#include <string>

#ifdef ZELK_DEVSERVER_HAVE_BSDIFF
#include "platform/bsdiff/bsdiff.h"
#else
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
// The process environment, handed to the child so bsdiff sees the server's own variables, PATH
// included.
extern char** environ;
#endif

namespace ZELK::DevServer {

#ifdef ZELK_DEVSERVER_HAVE_BSDIFF

void makePatch(const std::filesystem::path& oldFile, const std::filesystem::path& newFile,
               const std::filesystem::path& patchFile) {
    // Any nonzero result from the library counts as failure.
    if (ZELK::Platform::Misc::bsdiff(oldFile.string(), newFile.string(), patchFile.string()) != 0) {
        throw std::runtime_error("bsdiff " + newFile.string() + ": empty file name");
    }
}

#else

// Without the project's library in the build, the Debian bsdiff program
// writes the same format.
void makePatch(const std::filesystem::path& oldFile, const std::filesystem::path& newFile,
               const std::filesystem::path& patchFile) {
    std::string prog = "bsdiff", a = oldFile.string(), b = newFile.string(), c = patchFile.string();
    // posix_spawnp takes mutable char* arguments, so the paths are copied into local strings that
    // stay alive until the spawn returns; the list must end with nullptr.
    char* argv[] = {prog.data(), a.data(), b.data(), c.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "bsdiff", nullptr, nullptr, argv, environ) != 0) {
        throw std::runtime_error("cannot start the bsdiff program");
    }
    int status = 0;
    // A signal interrupting the wait gives EINTR, and the wait is retried, so the child's status
    // is not lost.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid for bsdiff failed");
    }
    // Death by a signal counts as failure as well as a nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("bsdiff " + b + " failed");
}

#endif

}  // namespace ZELK::DevServer
