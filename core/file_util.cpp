/*
 * Reads, writes and removes files, reporting failures through std::error_code or its int value
 * instead of exceptions. A replacing write writes a uniquely named "<target>.part-<pid>-<n>"
 * beside the target, fsyncs it and renames it over the target. It then removes leftover part files
 * whose writer process has ended. writeFile's modes choose that path, exclusive creation or
 * appending, after checking whether the file exists. Most public entry points are noexcept and
 * report any exception as not_enough_memory.
 */
#include "core/file_util.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base_dirs.h"
#include "core/unique_fd.h"

namespace fs = std::filesystem;

namespace ZELK::Core::FileUtil {
namespace {

// Open, write, close and read failures all report this one generic stream code, not the errno
// value.
std::error_code streamError() { return std::make_error_code(std::io_errc::stream); }

// isRegularFile without throwing: a status that can't be read is reported
// through `ec` and counts as "not a regular file".
bool isRegularFileNoThrow(const fs::path& path, std::error_code& ec) {
    // isRegularFile throws fs::filesystem_error when the status cannot be read, for example on a
    // parent folder without access. Catching it here lets the noexcept callers report it through
    // ec.
    try {
        return isRegularFile(path);
    } catch (const fs::filesystem_error& e) {
        ec = e.code();
    } catch (...) {
        ec = std::make_error_code(std::errc::not_enough_memory);
    }
    return false;
}

// write may store fewer bytes than asked. The loop moves on by what was written and retries on
// EINTR, so a 100-byte buffer written as 60 and then 40 still returns true.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The writer's process id of a temporary name "<base>.part-<pid>-<n>"
// whose <base> satisfies `baseMatches`; 0 for any other name.
template <typename BaseMatches>
long writerOf(const std::string& name, BaseMatches&& baseMatches) {
    // rfind takes the last ".part-". Example: "cfg.json.part-4312-7" gives base "cfg.json" and
    // rest "4312-7", with the dash at index 4, and returns 4312. "cfg.json.part-x-7" returns 0.
    const std::size_t mark = name.rfind(".part-");
    if (mark == std::string::npos || !baseMatches(std::string_view(name).substr(0, mark))) return 0;
    const std::string rest = name.substr(mark + 6);
    const std::size_t dash = rest.find('-');
    if (dash == std::string::npos || dash > 9 || !allDigits(rest.substr(0, dash)) || !allDigits(rest.substr(dash + 1))) {
        return 0;  // no process id has more than nine digits
    }
    return std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
}

bool processEnded(long pid) {
    // A pid of 0 means "not a part file". This process's own pid counts as alive, so its other
    // writers keep their files.
    if (pid <= 0 || pid == ::getpid()) return false;
    // Signal 0 only probes whether the process exists. ESRCH means there is no such process; EPERM
    // means it is alive but not ours, so the file stays.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the entries of `folder` whose names are temporary names of writers
// that no longer exist; those of live processes (this one included) stay.
template <typename BaseMatches>
std::size_t removePartsOfEndedWriters(const fs::path& folder, BaseMatches&& baseMatches) {
    std::error_code ec;
    std::vector<fs::path> stale;
    // Matches are gathered first and unlinked after the loop, so unlinking never disturbs the
    // iteration. An unreadable folder simply yields no matches.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (processEnded(writerOf(it->path().filename().string(), baseMatches))) stale.push_back(it->path());
    }
    std::size_t removed = 0;
    for (const fs::path& path : stale) removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
    return removed;
}

// Removes the temporary files that writers of `destination` killed before
// their rename left beside it.
void removeStaleParts(const fs::path& destination) {
    const std::string name = destination.filename().string();
    // Only "<name>.part-..." files of this destination are candidates, not part files of other
    // files in the same folder.
    removePartsOfEndedWriters(destination.parent_path(), [&](std::string_view base) { return base == name; });
}

// Writes the bytes to a fresh file beside `target`, then renames it over
// `target`, so the old content stays whole until the new one is complete.
WriteStep replaceFileSteps(const fs::path& target, const char* data, std::size_t size, std::error_code& ec) {
    fs::path destination = target;
    std::error_code linkError;
    // Resolving the link keeps the symlink in place, so the part file and the rename land beside
    // the real file. If canonical fails, the link itself is replaced.
    if (fs::is_symlink(target, linkError)) {
        // Replace what the link points at, not the link itself.
        fs::path resolved = fs::canonical(target, linkError);
        if (!linkError) destination = resolved;
    }
    // The pid and a process-wide counter make each temporary name distinct across threads and
    // processes. If a name is left over from an ended process with the same pid, O_EXCL below
    // makes the open fail rather than reuse it.
    static std::atomic<unsigned> counter{0};
    fs::path temporary = destination;
    temporary += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));

    struct stat existing {};
    // Read before writing so that the new file can take over the old file's permission bits. A
    // missing or non-regular destination keeps the default of 0666 less the umask.
    const bool hadFile = ::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        ec = streamError();
        return WriteStep::Open;
    }
    bool ok = writeAll(fd.get(), data, size);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits of st_mode.
    if (ok && hadFile) ok = ::fchmod(fd.get(), existing.st_mode & 07777) == 0;
    // The fsync comes before the rename, so the new content is on disk before it appears under the
    // target's name.
    if (ok) ok = ::fsync(fd.get()) == 0;
    WriteStep failed = ok ? WriteStep::None : WriteStep::Write;
    // A close failure is reported as Close only if every earlier step succeeded, so the first
    // failing step is the one reported.
    if (!fd.close() && ok) failed = WriteStep::Close;
    // A failed rename is also reported as Close. In every failure case the old target is left
    // untouched and the part file is unlinked.
    if (failed == WriteStep::None && ::rename(temporary.c_str(), destination.c_str()) != 0) failed = WriteStep::Close;
    if (failed != WriteStep::None) {
        ::unlink(temporary.c_str());
        ec = streamError();
        return failed;
    }
    // Runs only after a successful rename, so this call's own part file is already gone.
    removeStaleParts(destination);
    return failed;
}

void createExclusive(const fs::path& path, const char* data, std::size_t size, std::error_code& ec) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        // EEXIST maps to file_exists, so a NewOnly caller can tell that the file appeared after
        // its existence check.
        ec = errno == EEXIST ? std::make_error_code(std::errc::file_exists) : streamError();
        return;
    }
    const bool ok = writeAll(fd.get(), data, size);
    if (!(fd.close() && ok)) {
        ::unlink(path.c_str());  // nothing half-written stays behind
        ec = streamError();
    }
}

void appendTo(const fs::path& path, const char* data, std::size_t size, std::error_code& ec) {
    // No O_CREAT: a file removed since the check is not made again here.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!fd.valid()) {
        // ENOENT maps to no_such_file_or_directory, the same code that writeFile's existence check
        // gives.
        ec = errno == ENOENT ? std::make_error_code(std::errc::no_such_file_or_directory) : streamError();
        return;
    }
    const bool ok = writeAll(fd.get(), data, size);
    if (!(fd.close() && ok)) ec = streamError();
}

}  // namespace

std::size_t removeEndedWritersParts(const fs::path& folder, const std::string& nameSuffix) noexcept {
    try {
        return removePartsOfEndedWriters(folder, [&](std::string_view base) {
            // Matches bases that end in nameSuffix but are longer than it. With the suffix ".zip",
            // "a.zip.part-9-0" qualifies but ".zip.part-9-0" does not.
            return base.size() > nameSuffix.size() && base.substr(base.size() - nameSuffix.size()) == nameSuffix;
        });
    } catch (...) {
        return 0;
    }
}

bool isRegularFile(const fs::path& path) {
    return fs::exists(path) && fs::is_regular_file(path);
}

std::vector<char> readFileBytes(const fs::path& path, std::error_code& ec) noexcept {
    try {
        std::error_code statusError;
        if (!isRegularFileNoThrow(path, statusError)) {
            // A missing path, a folder or any other non-regular entry reads as
            // no_such_file_or_directory, unless the status check itself failed.
            ec = statusError ? statusError : std::make_error_code(std::errc::no_such_file_or_directory);
            return {};
        }
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) {
            ec = streamError();
            return {};
        }
        struct stat info {};
        std::vector<char> bytes;
        // st_size is only a capacity hint. The loop reads until end of file, so a file that grows
        // or shrinks meanwhile is read as it now stands.
        if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                ec = streamError();
                return {};
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    } catch (...) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return {};
    }
}

std::string readFile(const fs::path& path, std::error_code& ec) noexcept {
    try {
        const std::vector<char> bytes = readFileBytes(path, ec);
        return {bytes.begin(), bytes.end()};
    } catch (...) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return {};
    }
}

void writeFile(const fs::path& path, const char* data, std::size_t size, WriteMode mode,
               std::error_code& ec) noexcept {
    if (ec) return;
    try {
        // ExistingOnly and Append need an existing regular file, and NewOnly needs it to be
        // absent. Other modes are not checked.
        if (mode == ExistingOnly || mode == Append) {
            std::error_code statusError;
            if (!isRegularFileNoThrow(path, statusError)) {
                ec = statusError ? statusError : std::make_error_code(std::errc::no_such_file_or_directory);
                return;
            }
        } else if (mode == NewOnly) {
            std::error_code statusError;
            if (isRegularFileNoThrow(path, statusError)) {
                ec = std::make_error_code(std::errc::file_exists);
                return;
            }
            if (statusError) {
                ec = statusError;
                return;
            }
        }
        switch (mode) {
            case NewOnly: createExclusive(path, data, size, ec); break;
            case Append: appendTo(path, data, size, ec); break;
            // Every other mode, ExistingOnly and CreateOrTruncate included, goes through the part
            // file and the rename.
            default: replaceFileSteps(path, data, size, ec); break;
        }
    } catch (...) {
        ec = std::make_error_code(std::errc::not_enough_memory);
    }
}

WriteStep replaceFile(const fs::path& path, const char* data, std::size_t size, std::error_code& ec) noexcept {
    // An error already in ec makes this a no-op that returns Open.
    if (ec) return WriteStep::Open;
    try {
        return replaceFileSteps(path, data, size, ec);
    } catch (...) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return WriteStep::Open;
    }
}

void writeFile(const fs::path& path, const std::vector<char>& bytes, WriteMode mode, std::error_code& ec) noexcept {
    writeFile(path, bytes.data(), bytes.size(), mode, ec);
}

void writeFile(const fs::path& path, const char* data, std::size_t size, std::error_code& ec) noexcept {
    writeFile(path, data, size, CreateOrTruncate, ec);
}

void remove(const fs::path& path, RemoveMode mode, std::error_code& ec) noexcept {
    std::error_code result;
    try {
        switch (mode) {
            case Single: fs::remove(path, result); break;
            case Recursive: fs::remove_all(path, result); break;
            // An out-of-range mode passed through the int overload ends up here as
            // invalid_argument.
            default: result = std::make_error_code(std::errc::invalid_argument); break;
        }
    } catch (...) {
        result = std::make_error_code(std::errc::not_enough_memory);
    }
    // Success leaves ec untouched, so it may still hold an earlier error; a failure overwrites it.
    if (result) ec = result;
}

std::string readFile(const fs::path& path, int& error) noexcept {
    std::error_code ec;
    std::string bytes = readFile(path, ec);
    // 0 means success. Otherwise this is the error_code's value, which is an errno number for
    // generic-category codes but an iostream_category value for stream errors.
    error = ec.value();
    return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes, int& error) noexcept {
    std::error_code ec;
    writeFile(path, bytes.data(), bytes.size(), CreateOrTruncate, ec);
    error = ec.value();
}

void remove(const fs::path& path, int mode, int& error) noexcept {
    std::error_code ec;
    remove(path, static_cast<RemoveMode>(mode), ec);
    error = ec.value();
}

bool createDirectories(const fs::path& path, std::error_code& ec) noexcept {
    std::error_code result;
    bool created = false;
    try {
        created = fs::create_directories(path, result);
    } catch (...) {
        result = std::make_error_code(std::errc::not_enough_memory);
    }
    if (result) ec = result;
    // create_directories returns false when the folder already exists, so an existing folder gives
    // false with ec unchanged.
    return created && !result;
}

std::int64_t getFileSize(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // -1 covers an open failure, an fstat failure and a non-regular file alike.
    if (!fd.valid()) return -1;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

fs::path getApplicationSupportPath() { return BaseDirs::dataHome(); }

}  // namespace ZELK::Core::FileUtil
