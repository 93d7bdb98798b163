/*
 * Builds the per-process private folder tree and points the home, XDG and temporary variables at
 * it. The constructor creates a uniquely named root under TMPDIR (or /tmp). It then makes the
 * home, runtime and tmp folders, exports their paths and unsets the variables that could lead to
 * the real session or display. The destructor deletes the tree unless ZELK_KEEP_TEST_DIRS is set.
 * TempDir uses the same unique-folder helper under the TMPDIR current at its construction, which
 * after set-up is the isolated one.
 */
#include "testsupport/isolated_env.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace ZELK::TestSupport {
namespace {

fs::path makeUniqueDir(const fs::path& parent, const std::string& prefix) {
    fs::create_directories(parent);
    // mkdtemp rewrites the trailing six X characters in place, so the pattern is copied into a
    // writable, NUL-terminated buffer.
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    return fs::path(buffer.data());
}

fs::path baseTmp() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
}

}  // namespace

IsolatedEnvironment::IsolatedEnvironment() : root_(makeUniqueDir(baseTmp(), "zelk-test")) {
    makeHomeFolders();
    fs::create_directories(runtimeDir());
    // Replace sets exactly owner read, write and execute (mode 0700), whatever the umask gave at
    // creation.
    fs::permissions(runtimeDir(), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(tmpDir());
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home() / ".cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    ::setenv("TMPDIR", tmpDir().c_str(), 1);
    for (const char* name : {"ZELK_SETTINGS", "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "DISPLAY",
                             "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
        ::unsetenv(name);
    }
}

void IsolatedEnvironment::makeHomeFolders() const {
    fs::create_directories(dataHome());
    fs::create_directories(configHome());
    fs::create_directories(home() / ".cache");
}

void IsolatedEnvironment::clearHome() {
    // Removes each entry rather than home itself, so home's own folder and path stay in place.
    for (const auto& entry : fs::directory_iterator(home())) fs::remove_all(entry.path());
    makeHomeFolders();
}

IsolatedEnvironment::~IsolatedEnvironment() {
    // Any value, even an empty one, keeps the tree for inspection.
    if (std::getenv("ZELK_KEEP_TEST_DIRS") != nullptr) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
}

TempDir::TempDir(const std::string& prefix) : path_(makeUniqueDir(baseTmp(), prefix)) {}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path builtProgram(const std::string& name) { return fs::path(ZELK_TEST_BIN_DIR) / name; }

fs::path sourcePath(const std::string& relative) { return fs::path(ZELK_SOURCE_DIR) / relative; }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("open " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // A bare file name has no parent, so no folder is made for it.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("write " + path.string());
}

}  // namespace ZELK::TestSupport
