// Files, folders, dialogs and URLs. Stand-ins: elevation does not exist (the
// program runs as the calling user); there is no display for the folder
// chooser, which answers as a cancelled dialog; URLs open through xdg-open
// with an argument vector; the free space is statvfs's f_bavail; the local
// address comes from getifaddrs and /proc/net/route; the read-only flag is
// the owner's write permission. Not emulated: the hidden attribute, the
// system's URL cache (the browser engine keeps its own).
#include "platform/file_ops.h"
#include "platform/folder_chooser.h"

#include "core/base_dirs.h"
#include "core/launcher_logger.h"
#include "platform/misc.h"
#include "platform/proc_table_linux.h"
#include "platform/process_spawn_linux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <system_error>

namespace ZELK::Platform {
namespace {

void logLine(int level, const std::string& text) {
    Core::Singleton<Core::LauncherLogger>::getInstance().printText(level, "[Platform] " + text);
}

// Moves `from` to `to` unless `to` exists, without a window in which a file
// that appeared meanwhile would be replaced.
bool moveIntoPlaceUnlessPresent(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system lacks RENAME_NOREPLACE: a hard link fails on an existing
    // name as well; the temporary name is removed by the caller.
    return ::link(from.c_str(), to.c_str()) == 0;
}

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

namespace FileOps {

std::vector<std::string> splitParameters(const std::string& parameters) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        if (c == '\\' && i + 1 < parameters.size() && parameters[i + 1] == '"') {
            current += '"';
            inArgument = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) args.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) args.push_back(std::move(current));
    return args;
}

bool isOpenableUrl(const std::string& url) {
    const std::string lower = lowerAscii(url);
    for (const char* prefix : {"http://", "https://", "zelklauncher:"}) {
        if (lower.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::string chooseLocalAddress(const std::vector<std::pair<std::string, std::string>>& interfaceAddresses,
                               const std::string& routeTable) {
    std::set<std::string> withGateway;
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway;
        if (!(fields >> iface >> destination >> gateway)) continue;
        if (std::strtoul(gateway.c_str(), nullptr, 16) != 0) withGateway.insert(iface);
    }
    for (const auto& [iface, address] : interfaceAddresses) {
        if (address != "0.0.0.0" && withGateway.count(iface) != 0) return address;
    }
    return "127.0.0.1";
}

}  // namespace FileOps

namespace Misc {

bool copyFile(std::string from, std::string to, bool failIfExists) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) return false;
    if (failIfExists && fs::exists(fs::symlink_status(to, ec))) return false;
    // Copy beside the target, then move it into place, so that a failed copy
    // never leaves a half-written target.
    std::string temp = to + ".copy-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    ::close(fd);
    bool ok = fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (ok) {
        fs::permissions(temp, fs::status(from, ec).permissions(), ec);
        ok = failIfExists ? moveIntoPlaceUnlessPresent(temp, to) : ::rename(temp.c_str(), to.c_str()) == 0;
    }
    ::unlink(temp.c_str());
    if (!ok) logLine(1, "copy " + from + " to " + to + " failed");
    return ok;
}

void removeFileReadonlyAttribute(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    if ((st.st_mode & S_IWUSR) == 0) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

int executeExternalApp(const std::filesystem::path& program, const std::string& parameters) {
    Spawn::Request request;
    request.program = program.string();
    request.args = FileOps::splitParameters(parameters);
    request.reap = false;
    pid_t pid = 0;
    if (int rc = Spawn::start(request, pid); rc != 0) {
        logLine(1, "start " + request.program + " failed: " + std::generic_category().message(rc));
        return rc;
    }
    std::cout << "The app launched as administrator, waiting for it to close...\n" << std::flush;
    int code = Spawn::waitForExit(pid);
    if (code < 0) {
        int error = errno;
        std::cerr << "Failed to get exit code. Error: " << error << "\n";
        return error;
    }
    std::cout << "The app closed with exit code: " << code << "\n" << std::flush;
    return code;
}

std::string getCurrentExecutablePath() { return ProcTable::selfExePath(); }

std::string getCurrentPath() {
    const std::string exe = getCurrentExecutablePath();
    size_t cut = exe.find_last_of('/');
    return cut == std::string::npos ? std::string() : exe.substr(0, cut);
}

std::string getDefaultInstallPath() { return (Core::BaseDirs::home() / "Games").string(); }

double getDiskRemainSize(const std::string& path) {
    std::filesystem::path probe(path);
    if (!probe.is_absolute()) return 0;
    // The folder may not exist yet (a new install path): ask for the volume
    // of its nearest existing ancestor.
    std::error_code ec;
    while (!std::filesystem::exists(probe, ec) && probe.has_relative_path()) probe = probe.parent_path();
    struct statvfs info {};
    if (::statvfs(probe.c_str(), &info) != 0) return 0;
    const double bytes = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
    return bytes / 1024.0 / 1024.0 / 1024.0;
}

std::string getSelectedDirectory(std::string startFolder) { return FolderChooser::choose("", startFolder); }

std::string getLocalIPaddress() {
    std::vector<std::pair<std::string, std::string>> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        std::cerr << "GetAdaptersInfo failed with error: " << errno << std::endl;
        return "127.0.0.1";
    }
    for (ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr) {
            addresses.emplace_back(item->ifa_name, text);
        }
    }
    ::freeifaddrs(list);
    std::ifstream routes("/proc/net/route");
    std::stringstream table;
    table << routes.rdbuf();
    return FileOps::chooseLocalAddress(addresses, table.str());
}

unsigned int getIntegerIPAddress(std::string ipText) {
    std::vector<std::string> parts;
    std::istringstream in(ipText);
    std::string part;
    while (std::getline(in, part, '.')) parts.push_back(part);
    unsigned int result = 0;
    int shift = 24;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto value = static_cast<unsigned int>(std::stoi(parts[i]));
        const int applied = i + 1 == parts.size() ? 0 : ((shift % 32) + 32) % 32;
        result |= value << applied;
        shift -= 8;
    }
    return result;
}

void openUrl(std::string url) {
    if (!FileOps::isOpenableUrl(url)) {
        // The text itself is not logged: it may carry tokens.
        logLine(1, "refused to open a URL that is not http, https or zelklauncher:");
        return;
    }
    Spawn::Request request;
    request.program = "xdg-open";
    request.searchPath = true;
    request.args = {url};
    pid_t pid = 0;
    if (int rc = Spawn::start(request, pid); rc != 0) {
        logLine(1, "start xdg-open failed: " + std::generic_category().message(rc));
    }
}

void deleteCache(std::string url) {
    // The browser engine keeps its own cache, which it manages per profile;
    // there is no system-wide URL cache to remove an entry from.
    (void)url;
}

}  // namespace Misc
}  // namespace ZELK::Platform
