/*
 * Runs the launcher install script as a child bash process against stub programs in a temporary
 * bin folder, then checks what it leaves behind. It checks copied files with mode 0755, the
 * browser child and data file in their versioned folder, and values read back through
 * RegistryStore and Misc. It also checks the scheme handler's shell command and desktop entry.
 * SetUp writes the stubs after wiping the registry folder and the handler files, and TearDown
 * wipes them again, so each test starts with no store. runInstall is the only way the tests reach
 * the script.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/misc.h"
#include "platform/registry_store.h"
#include "platform/scheme_handler_registration.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Platform {
namespace {

namespace fs = std::filesystem;

// The uninstall key under which the installer writes its display values; the tests read it from
// the LocalMachine root.
const std::string kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuillmereLauncher_is1";
// Every program the script must copy. SetUp makes each one a small shell script that echoes its
// own name, so the installed copies compare byte for byte against distinct contents and a mismatch
// names the file.
const std::vector<std::string> kPrograms = {"Zelk_Updater",          "Zelk_Launcher",
                                            "QuillmereLauncherAgent", "QuillmereLauncherHelper",
                                            "QuillmereRemoteLauncherAgent", "libZELKUIFramework.so"};
// The browser child is built into its plain folder and installed into the
// folder of its engine version, beside the engine's data file.
const std::string kChild = "webviewsubprocess/webview.subprocess";
// Installed copies are checked at this versioned path, not at the build path kChild.
const std::string kInstalledChild = "webviewsubprocess_100.0.17/webview.subprocess";

// Runs the install script with `options` and the install folder; its exit
// status, with standard error kept in `errors`.
int runInstall(const std::vector<std::string>& options, const fs::path& errors) {
    // The script is pointed at the freshly built registry tool and the checked-in data file.
    // Caller options are appended after these, so the install folder, which callers pass last,
    // stays the final argument.
    std::vector<std::string> args = {"bash", TestSupport::sourcePath("scripts/install-launcher.sh").string(),
                                     "--registry-tool", TestSupport::builtProgram("zelk_registry").string(),
                                     "--icu-data", TestSupport::sourcePath("platform/tests/data/icudtl.dat").string()};
    args.insert(args.end(), options.begin(), options.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Standard error is truncated on each run, so a test reads only the messages of the latest
        // run; standard output is thrown away.
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(err, 2);
        // execvp needs a null-terminated array of mutable char pointers; they point into `args`,
        // which lives until exec replaces the process.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("bash", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A script killed by a signal yields -1, which never equals 0, so a success assertion still
    // fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RegistryInstallScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        clean();
        fs::create_directories(bin_.path());
        // The later mode check expects 0755 on every installed copy, whatever mode these stubs
        // were written with, so the script itself must set the mode.
        for (const auto& name : kPrograms) TestSupport::writeFile(bin_ / name, "#!/bin/sh\necho " + name + "\n");
        TestSupport::writeFile(bin_ / kChild, "#!/bin/sh\necho child\n");
    }
    void TearDown() override { clean(); }
    static void clean() {
        fs::remove_all(RegistryStore::defaultFolder());
        fs::remove(SchemeHandlerRegistration::desktopFile());
        fs::remove(SchemeHandlerRegistration::mimeAppsFile());
    }
    // Turns a value into text for comparison: a DWORD becomes its decimal digits, any other type
    // gives its text, and a failed read (a non-zero error code) gives a marker that no expected
    // value equals.
    static std::string text(RegistryRoot root, const std::string& key, const std::string& name) {
        RegistryValue value;
        if (RegistryStore(root).getValue(key, name, value)) return "<unreadable>";
        return value.type == RegistryValue::Type::DWord ? std::to_string(value.dword) : value.text;
    }

    TestSupport::TempDir bin_{"bin"};
    // Holds both the install targets and the captured error log.
    TestSupport::TempDir target_{"install"};
};

TEST_F(RegistryInstallScriptTest, InstallsProgramsAndWritesTheInstallersKeys) {
    const fs::path dir = target_ / "Quillmere Launcher";
    // The install folder name contains a space, so the script must quote the paths it copies to
    // and writes; on failure the captured standard error is printed.
    ASSERT_EQ(runInstall({"--bin-dir", bin_.path().string(), "--version", "2.3.4.5", dir.string()}, target_ / "err"), 0)
        << TestSupport::readFile(target_ / "err");
    for (const auto& name : kPrograms) {
        EXPECT_EQ(TestSupport::readFile(dir / name), TestSupport::readFile(bin_ / name)) << name;
        struct stat st {};
        ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
        // Only the permission bits are compared, so the file-type bits of st_mode don't matter.
        EXPECT_EQ(st.st_mode & 0777, 0755u) << name;
    }
    EXPECT_EQ(TestSupport::readFile(dir / kInstalledChild), TestSupport::readFile(bin_ / kChild));
    EXPECT_EQ(TestSupport::readFile(dir / "webviewsubprocess_100.0.17/icudtl.dat"),
              TestSupport::readFile(TestSupport::sourcePath("platform/tests/data/icudtl.dat")));

    // What the rest of the system reads back.
    EXPECT_EQ(Misc::getInstalledLauncherPath(), dir.string());
    int major = 0, minor = 0, patch = 0, build = 0;
    ASSERT_TRUE(Misc::getAppRegVersion(major, minor, patch, build));
    EXPECT_EQ((std::vector{major, minor, patch, build}), (std::vector{2, 3, 4, 5}));
    const std::pair<const char*, std::string> values[] = {
        {"DisplayName", "Quillmere Launcher"},
        {"DisplayVersion", "2.3.4.5"},
        {"Publisher", "Varnok Platform corporation"},
    };
    for (const auto& [name, expected] : values) EXPECT_EQ(text(RegistryRoot::LocalMachine, kUninstallKey, name), expected);
    const std::string helper = (dir / "QuillmereLauncherHelper").string();
    // Both the helper path, which contains a space, and the %1 argument are quoted in the shell
    // command.
    EXPECT_EQ(text(RegistryRoot::ClassesRoot, "zelklauncher\\shell\\open\\command", ""),
              "\"" + helper + "\" \"%1\"");
    // The desktop entry passes the URL as %u where the shell command has %1.
    EXPECT_NE(TestSupport::readFile(SchemeHandlerRegistration::desktopFile()).find("Exec=\"" + helper + "\" %u\n"),
              std::string::npos);

    // Installing again over a running copy replaces files by rename.
    struct stat before {};
    ::stat((dir / "Zelk_Updater").c_str(), &before);
    TestSupport::writeFile(bin_ / "Zelk_Updater", "new build");
    ASSERT_EQ(runInstall({"--bin-dir", bin_.path().string(), dir.string()}, target_ / "err"), 0);
    struct stat after {};
    ::stat((dir / "Zelk_Updater").c_str(), &after);
    // A new inode shows that the file was replaced by a rename rather than rewritten in place, so
    // a running copy keeps its old file.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(TestSupport::readFile(dir / "Zelk_Updater"), "new build");
    // The second run passes no --version, so the display version falls back to the one the script
    // uses by default.
    EXPECT_EQ(text(RegistryRoot::LocalMachine, kUninstallKey, "DisplayVersion"), "1.0.0.0") << "the project version";
}

TEST_F(RegistryInstallScriptTest, RefusesBadInputBeforeChangingAnything) {
    // With the helper stub gone, the first case fails only because a program is missing. Every
    // other case passes --allow-missing, so each of them fails only for its named reason.
    fs::remove(bin_ / "QuillmereLauncherHelper");
    const struct {
        const char* what;
        std::vector<std::string> options;
    } cases[] = {
        {"a program not built", {"--bin-dir", bin_.path().string(), (target_ / "a").string()}},
        {"bad version", {"--bin-dir", bin_.path().string(), "--allow-missing", "--version", "1.x", (target_ / "b").string()}},
        {"version part too large", {"--bin-dir", bin_.path().string(), "--allow-missing", "--version", "256.0", (target_ / "c").string()}},
        {"quote in the folder", {"--bin-dir", bin_.path().string(), "--allow-missing", (target_ / "q\"x").string()}},
        {"backslash in the folder", {"--bin-dir", bin_.path().string(), "--allow-missing", (target_ / "q\\x").string()}},
        {"unknown option", {"--bogus"}},
    };
    // Every case must exit non-zero and print a message with the script's own prefix, so the
    // refusal comes from the script's checks rather than from bash.
    for (const auto& c : cases) {
        EXPECT_NE(runInstall(c.options, target_ / "err"), 0) << c.what;
        EXPECT_NE(TestSupport::readFile(target_ / "err").find("install-launcher: "), std::string::npos) << c.what;
    }
    // No refused run may create the LocalMachine store or the first target folder, which shows
    // that the checks finish before anything is written.
    EXPECT_FALSE(fs::exists(RegistryStore(RegistryRoot::LocalMachine).file()));
    EXPECT_FALSE(fs::exists(target_ / "a"));

    // With --allow-missing, the same missing helper is tolerated: the run succeeds, names the
    // skipped program on standard error, and still installs the rest.
    ASSERT_EQ(runInstall({"--bin-dir", bin_.path().string(), "--allow-missing", (target_ / "d").string()},
                         target_ / "err"),
              0);
    EXPECT_NE(TestSupport::readFile(target_ / "err").find("QuillmereLauncherHelper"), std::string::npos)
        << "each skipped program is named";
    EXPECT_TRUE(fs::exists(target_ / "d" / "Zelk_Updater"));
}

}  // namespace
}  // namespace ZELK::Platform
