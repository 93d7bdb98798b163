/*
 * Resolves per-user base folders from environment variables, accepting a value only when it is a
 * non-empty absolute path and otherwise falling back to folders under home(). home() tries HOME,
 * then the passwd entry, then a per-uid folder under /tmp. runtimeDir() also creates and checks
 * its folders, so it touches the filesystem and can throw.
 */
#include "core/base_dirs.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ZELK::Core::BaseDirs {
namespace {

// An absolute path from the variable, or empty.
fs::path absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    // An unset or empty variable gives an empty path, which callers read as "not set"; a relative
    // value such as "foo" is turned away the same way.
    if (value == nullptr || *value == '\0') return {};
    fs::path p(value);
    return p.is_absolute() ? p : fs::path();
}

}  // namespace

fs::path home() {
    if (fs::path p = absoluteFromEnv("HOME"); !p.empty()) return p;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        fs::path p(pw->pw_dir);
        if (p.is_absolute()) return p;
    }
    // Last resort: a per-user folder under /tmp rather than the working folder.
    return fs::path("/tmp") / ("zelk-home-" + std::to_string(::getuid()));
}

fs::path dataHome() {
    if (fs::path p = absoluteFromEnv("XDG_DATA_HOME"); !p.empty()) return p;
    return home() / ".local" / "share";
}

fs::path configHome() {
    if (fs::path p = absoluteFromEnv("XDG_CONFIG_HOME"); !p.empty()) return p;
    return home() / ".config";
}

fs::path cacheHome() {
    if (fs::path p = absoluteFromEnv("XDG_CACHE_HOME"); !p.empty()) return p;
    return home() / ".cache";
}

fs::path tempDir() {
    if (fs::path p = absoluteFromEnv("TMPDIR"); !p.empty()) return p;
    return "/tmp";
}

fs::path runtimeDir() {
    fs::path base = absoluteFromEnv("XDG_RUNTIME_DIR");
    if (base.empty()) {
        // /tmp is shared: the fallback must be a real folder that we own.
        base = fs::path("/tmp") / ("zelk-" + std::to_string(::getuid()));
        ::mkdir(base.c_str(), 0700);
        struct stat st {};
        // The mkdir result is not checked; this lstat decides instead, and it does not follow
        // links, so an existing entry passes only if it is a real directory owned by this uid.
        if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            throw std::system_error(EACCES, std::generic_category(),
                                    "runtime folder " + base.string() + " is not ours");
        }
        ::chmod(base.c_str(), 0700);
    }
    fs::path dir = base / "zelk";
    ::mkdir(dir.c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
    return dir;
}

}  // namespace ZELK::Core::BaseDirs
