#pragma once

// Binary diff and patch in the "BSDIFF40" format: a 32-byte header followed
// by three bzip2 streams (control triples, add bytes, literal bytes).
//
// Every failure is thrown as std::system_error whose code is the failure
// number in std::iostream_category() and whose message names the operation
// and file; failure number 100 means the patch was stopped through `stop`.
// bsdiff holds the old and new content in memory; bspatch reads the old file
// through a read-only mapping and writes the new content as it is produced,
// so its own memory stays small whatever the sizes. Both run on the
// caller's thread and share no state, so distinct calls may run concurrently.
// Output files are written to a temporary file in the target's folder and
// renamed into place on success: a failed call leaves no partial output and
// an existing file of that name untouched. bsdiff syncs its output to disk;
// bspatch leaves that to its caller (one sync for a step of many files).

#include <cstdint>
#include <string>

namespace ZELK::Platform::Misc {

// Failure number of a patch stopped through its stop flag.
inline constexpr int kPatchStopped = 100;

// Writes patchFile so that applying it to oldFile yields newFile. Returns 0 on
// success and -1 (creating nothing) when a name is empty; throws otherwise.
int bsdiff(const std::string& oldFile, const std::string& newFile, const std::string& patchFile);

// Writes newFile from oldFile and patchFile; returns 0 or throws, an empty name
// included. `stop` may be set from another thread; it is read before each
// control triple. oldFile and newFile may name the same file. A declared new
// size beyond the free space of newFile's file system fails (21) before
// anything is allocated.
int bspatch(const std::string& oldFile, const std::string& newFile, const std::string& patchFile,
            bool& stop);

// As above, but the patch must declare exactly expectedNewSize bytes of new
// content (failure 6 otherwise), checked before anything is allocated. Callers
// that know the target's size should use this form with untrusted patches.
int bspatch(const std::string& oldFile, const std::string& newFile, const std::string& patchFile,
            bool& stop, std::int64_t expectedNewSize);

// As above, with the old content read from an open descriptor (not owned;
// a regular file, or failure 17); `oldName` names it in failure messages.
int bspatch(int oldFileDescriptor, const std::string& oldName, const std::string& newFile,
            const std::string& patchFile, bool& stop, std::int64_t expectedNewSize);

}  // namespace ZELK::Platform::Misc
