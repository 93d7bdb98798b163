// Stands in for the Toolhelp process snapshot: /proc/<pid>/stat, /proc/<pid>/exe
// and the owner of /proc/<pid>. Not emulated: modules, threads, handles.
#include "platform/proc_table_linux.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace ZELK::Platform::ProcTable {
namespace {

// Added to Unix-epoch seconds so the count starts from 1601 instead.
constexpr long long kSecondsFrom1601To1970 = 11644473600LL;

// readlink does not NUL-terminate its output. A result that fills the whole buffer may be
// truncated, so it is treated like an error and gives an empty string.
std::string readLink(const std::string& path) {
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

// Parses /proc/<pid>/stat. The command name sits in parentheses and may hold
// blanks or ')' itself, so the fields are counted from the last ')'.
bool readStat(pid_t pid, Entry& entry) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) return false;
    size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Field 3 is the state, 4 the parent id, 22 the start time.
    for (int index = 3; fields >> field; ++index) {
        if (index == 3) entry.state = field.empty() ? '?' : field[0];
        if (index == 4) entry.parentPid = static_cast<pid_t>(std::atol(field.c_str()));
        // True only once field 22 is reached. A shorter line gives false even though the state and
        // parent id were already set.
        if (index == 22) {
            entry.startTicks = std::atoll(field.c_str());
            return true;
        }
    }
    return false;
}

// The "btime" value is the boot time in seconds since the Unix epoch. Each other line is skipped
// up to its newline, and the result is 0 when no btime is found.
long long bootTimeSeconds() {
    std::ifstream in("/proc/stat");
    std::string key;
    long long value = 0;
    while (in >> key) {
        if (key == "btime" && (in >> value)) return value;
        in.ignore(1 << 20, '\n');
    }
    return 0;
}

}  // namespace

// The owner is taken from the /proc/<pid> directory. exePath may come back empty, for example for
// another user's process, while the entry is still returned.
std::optional<Entry> readProcess(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string dir = "/proc/" + std::to_string(pid);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
    Entry entry;
    entry.pid = pid;
    entry.uid = st.st_uid;
    if (!readStat(pid, entry)) return std::nullopt;
    entry.exePath = readLink(dir + "/exe");
    return entry;
}

std::vector<Entry> listOwnProcesses() {
    std::vector<Entry> result;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), &::closedir);
    if (!dir) return result;
    const uid_t self = ::geteuid();
    while (dirent* item = ::readdir(dir.get())) {
        char* end = nullptr;
        long pid = std::strtol(item->d_name, &end, 10);
        // Only names made entirely of digits are process ids; entries like "self" are skipped. A
        // process that exits before readProcess reads it yields nothing and is left out.
        if (end == item->d_name || *end != '\0' || pid <= 0) continue;
        std::optional<Entry> entry = readProcess(static_cast<pid_t>(pid));
        if (entry && entry->uid == self) result.push_back(std::move(*entry));
    }
    // readdir returns entries in no guaranteed order, so the ids are sorted.
    std::sort(result.begin(), result.end(),
              [](const Entry& a, const Entry& b) { return a.pid < b.pid; });
    return result;
}

// The path must be longer than the suffix, so a bare " (deleted)" is kept. Example:
// "/opt/a/launcher (deleted)" becomes "/opt/a/launcher".
std::string imagePath(const std::string& exePath) {
    static const std::string kDeleted = " (deleted)";
    std::string path = exePath;
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        path.resize(path.size() - kDeleted.size());
    }
    return path;
}

std::string imageFileName(const std::string& exePath) {
    const std::string path = imagePath(exePath);
    size_t slash = path.find_last_of('/');
    // A path with no slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isAlive(pid_t pid) {
    std::optional<Entry> entry = readProcess(pid);
    // 'Z' (zombie) and 'X' (dead) entries still appear in /proc but count as not alive.
    return entry && entry->state != 'Z' && entry->state != 'X';
}

// The tick rate and boot time are read once, on the first call. Example: boot 1,700,000,000,
// startTicks 550 at 100 ticks per second gives 1,700,000,005 (the fraction is dropped), plus the
// offset, which is 13,344,473,605.
long long ticksToFileTimeSeconds(long long startTicks) {
    if (startTicks < 0) return -1;
    static const long long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    static const long long boot = bootTimeSeconds();
    if (ticksPerSecond <= 0) return -1;
    return boot + startTicks / ticksPerSecond + kSecondsFrom1601To1970;
}

// Empty when the link can't be read.
std::string selfExePath() { return readLink("/proc/self/exe"); }

}  // namespace ZELK::Platform::ProcTable
