/*
 * Tests FileSystem's location helpers against the environment: the data, home, documents and temp
 * folders, the bundle and resource paths, file creation dates and the listing of shared libraries
 * in a folder. ScopedEnv sets or clears one variable for a block and puts back the earlier value
 * when the block ends, so each case in a loop sees only its own setting.
 */
#include "platform/file_system.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/isolated_env.h"

namespace fs = std::filesystem;

namespace ZELK::Platform {
namespace {

// Sets (or with nullopt unsets) an environment variable while it lives.
class ScopedEnv {
public:
    // name is kept as a pointer, so it must outlive the object; the tests pass string literals.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string before setenv runs, since the pointer getenv
        // returned may not survive the change.
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

fs::path home() { return TestSupport::environment().home(); }

TEST(FileSystemLocationsTest, ApplicationDataFollowsXdgWithHomeFallback) {
    // Only an absolute XDG_DATA_HOME is used; unset, empty and relative values all fall back to
    // .local/share under the home folder.
    const std::pair<std::optional<std::string>, fs::path> cases[] = {
        {"/srv/appdata", "/srv/appdata"},
        {std::nullopt, home() / ".local/share"},
        {"", home() / ".local/share"},
        {"relative/data", home() / ".local/share"},  // never working-folder relative
    };
    for (const auto& [value, expected] : cases) {
        ScopedEnv env("XDG_DATA_HOME", value);
        EXPECT_EQ(FileSystem::applicationSupportDirectory(), expected) << value.value_or("(unset)");
    }
    EXPECT_EQ(FileSystem::homeDirectory(), home());
}

TEST(FileSystemLocationsTest, HomeFallsBackToPasswdNotRoot) {
    // With HOME gone the home folder has to come from somewhere else; treating it as empty would
    // put the data folder at /.local/share.
    ScopedEnv env("HOME", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    const fs::path app = FileSystem::applicationSupportDirectory();
    EXPECT_TRUE(app.is_absolute());
    EXPECT_NE(app, fs::path("/.local/share"));
    EXPECT_TRUE(FileSystem::homeDirectory().is_absolute());
}

TEST(FileSystemLocationsTest, DocumentsFromEnvironmentUserDirsOrHome) {
    struct Case {
        const char* name;
        std::optional<std::string> env;
        std::optional<std::string> userDirsLine;
        fs::path expected;
    };
    // Order of preference: an absolute XDG_DOCUMENTS_DIR, then the XDG_DOCUMENTS_DIR line of
    // user-dirs.dirs with $HOME expanded, then Documents under home. A relative variable, a line
    // pointing at home itself, or a file with only other keys all fall through to Documents.
    const Case cases[] = {
        {"variable", "/data/docs", std::nullopt, "/data/docs"},
        {"relative variable ignored", "docs", std::nullopt, home() / "Documents"},
        {"user-dirs relative to home", std::nullopt, "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", home() / "Dokumente"},
        {"user-dirs absolute", std::nullopt, "XDG_DOCUMENTS_DIR=\"/mnt/docs\"", "/mnt/docs"},
        {"user-dirs set to home", std::nullopt, "XDG_DOCUMENTS_DIR=\"$HOME\"", home() / "Documents"},
        {"user-dirs other keys only", std::nullopt, "XDG_DESKTOP_DIR=\"$HOME/Desk\"", home() / "Documents"},
        {"nothing", std::nullopt, std::nullopt, home() / "Documents"},
    };
    const fs::path userDirs = TestSupport::environment().configHome() / "user-dirs.dirs";
    for (const Case& c : cases) {
        ScopedEnv env("XDG_DOCUMENTS_DIR", c.env);
        // Removed before every case so an earlier case's line cannot carry over into the next.
        fs::remove(userDirs);
        if (c.userDirsLine) {
            fs::create_directories(userDirs.parent_path());
            TestSupport::writeFile(userDirs, "# written by xdg-user-dirs-update\n" + *c.userDirsLine + "\n");
        }
        EXPECT_EQ(FileSystem::documentDirectory(), c.expected) << c.name;
    }
    fs::remove(userDirs);
}

TEST(FileSystemLocationsTest, TempDirectoryKeepsTrailingSeparator) {
    {
        ScopedEnv env("TMPDIR", "/var/tmp/zelk");
        // The separator is appended to the variable's value; with TMPDIR unset the answer is /tmp/
        // with the same trailing separator.
        EXPECT_EQ(FileSystem::tempDirectory().string(), "/var/tmp/zelk/");
    }
    {
        ScopedEnv env("TMPDIR", std::nullopt);
        EXPECT_EQ(FileSystem::tempDirectory().string(), "/tmp/");
    }
}

TEST(FileSystemLocationsTest, BundlePathFollowsWorkingFolderResourcesDoNot) {
    const fs::path before = fs::current_path();
    const fs::path resources = FileSystem::mainResourceDirectory();
    // The resource folder sits next to the running executable, read through /proc/self/exe, and
    // does not move when the working folder changes.
    EXPECT_EQ(resources, fs::read_symlink("/proc/self/exe").parent_path() / "resources");
    TestSupport::TempDir dir;
    fs::current_path(dir.path());
    // canonical resolves links in the temporary folder's path, matching the resolved working
    // folder that bundlePath reports.
    EXPECT_EQ(FileSystem::bundlePath(), fs::canonical(dir.path()));
    EXPECT_EQ(FileSystem::mainResourceDirectory(), resources);
    // The working folder is restored so later tests in this process see the original one.
    fs::current_path(before);
    EXPECT_EQ(FileSystem::bundlePath(), before);
}

TEST(FileSystemLocationsTest, CreationDateInWholeSeconds) {
    TestSupport::TempDir dir;
    // Two seconds of slack on each side allow for the rounding to whole seconds.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
    TestSupport::writeFile(dir / "f", "x");
    const auto after = std::chrono::system_clock::now() + std::chrono::seconds(2);
    const FileSystem::TimePoint created = FileSystem::creationDate(dir / "f");
    // The tick count must be a multiple of 10,000,000, which the test takes as one whole second.
    EXPECT_EQ(created.time_since_epoch().count() % 10000000, 0);
    EXPECT_GE(created, std::chrono::time_point_cast<FileSystem::Ticks>(before));
    EXPECT_LE(created, std::chrono::time_point_cast<FileSystem::Ticks>(after));
    // A missing file gives the default time point instead of throwing.
    EXPECT_EQ(FileSystem::creationDate(dir / "absent"), FileSystem::TimePoint{});
}

TEST(FileSystemLibrariesTest, ListsSharedLibrariesDirectlyInFolder) {
    TestSupport::TempDir dir;
    // Only names ending exactly in lowercase ".so" count, so b.SO and c.so.txt are left out.
    for (const char* name : {"a.so", "b.SO", "c.so.txt", "plain"}) TestSupport::writeFile(dir / name, "x");
    fs::create_directory(dir / "d.so");
    TestSupport::writeFile(dir / "d.so/inner.so", "x");
    // The link to a.so is listed under its own name; the dangling link, the folder d.so and the
    // inner.so inside it are not.
    fs::create_symlink(dir / "a.so", dir / "linked.so");
    fs::create_symlink(dir / "absent.so", dir / "dangling.so");
    std::vector<std::string> names = FileSystem::loadLibrariesFromFolder(dir.path().string());
    // Sorted because directory order is unspecified.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.so", "linked.so"}));
}

TEST(FileSystemLibrariesTest, MissingFolderOrFileGivesEmptyList) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "file.so", "x");
    // A missing path and a path naming a file both give an empty list instead of an error.
    EXPECT_TRUE(FileSystem::loadLibrariesFromFolder((dir / "absent").string()).empty());
    EXPECT_TRUE(FileSystem::loadLibrariesFromFolder((dir / "file.so").string()).empty());
}

}  // namespace
}  // namespace ZELK::Platform
