#pragma once

#include <filesystem>
#include <string>

namespace ZELK::TestSupport {

// A private folder tree standing in for the user's home: HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR (mode 0700) and TMPDIR all
// point into it while the object lives, and the tree is removed afterwards.
// test_main() makes one per test process, so tests run in parallel under
// `ctest -j` without touching the real user's files or each other's.
class IsolatedEnvironment {
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    IsolatedEnvironment(const IsolatedEnvironment&) = delete;
    IsolatedEnvironment& operator=(const IsolatedEnvironment&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path dataHome() const { return root_ / "home/.local/share"; }
    std::filesystem::path configHome() const { return root_ / "home/.config"; }
    std::filesystem::path runtimeDir() const { return root_ / "run"; }
    std::filesystem::path tmpDir() const { return root_ / "tmp"; }

    // Empties the home tree (settings, registry, records, logs, desktop) and
    // makes its XDG folders again, so a test starts as a user whom no earlier
    // test of the process has touched. The runtime and temporary folders stay.
    void clearHome();

private:
    void makeHomeFolders() const;

    std::filesystem::path root_;
};

// The process-wide environment that test_main() set up.
IsolatedEnvironment& environment();

// A fresh, empty folder under the isolated TMPDIR, removed on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "t");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// Path of a program or library built into the project's bin folder.
std::filesystem::path builtProgram(const std::string& name);

// Path under the source tree (fixtures, resources).
std::filesystem::path sourcePath(const std::string& relative);

// Whole-file helpers for fixtures; they throw std::runtime_error on failure.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace ZELK::TestSupport
