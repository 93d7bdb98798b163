/*
 * Tests for the game actions of LauncherCommandlineManager: shortcut entries on the desktop and in
 * the Start menu, and uninstall entries in the registry store. Each case parses a zelklauncher
 * start link through Parsed, calls the manager's creation methods, and then inspects the result.
 * Shortcut files are read back line by line with keyOf, and uninstall values through
 * RegistryStore. The fixture wipes the registry folder and both shortcut folders before and after
 * every test. Loops over several cases call clean() again, so each case starts from empty folders.
 */
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/launcher_commandline_manager.h"
#include "platform/registry_store.h"
#include "platform/shortcut.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

namespace fs = std::filesystem;
using Platform::RegistryRoot;
using Platform::RegistryStore;
using Platform::RegistryValue;

// Prefix of every expected uninstall key. The app id, and ".envi" when an envi is given, is
// appended to it, as in kGameUninstall + "7.dev".
const std::string kGameUninstall = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A manager parsed from one start link.
struct Parsed {
    // args is declared before manager, so it is built first and the lambda has something to
    // return. The lambda captures this, so a Parsed object must stay where it was built. The link
    // is parsed at once, so getErrorCode is ready right after construction.
    explicit Parsed(std::string link) : args{std::move(link)}, manager([this] { return args; }) { manager.parse(""); }
    std::vector<std::string> args;
    LauncherCommandlineManager manager;
};

// A line matches when it starts with key followed by "=", tested with rfind from position 0. The
// text after the "=" of the first match is returned, so "URL=zelklauncher:?x" gives
// "zelklauncher:?x" for key "URL".
std::string keyOf(const fs::path& entry, const std::string& key) {
    std::istringstream in(TestSupport::readFile(entry));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    // A distinct marker for a missing key, so an absent line fails the comparison instead of
    // matching an empty expectation.
    return "<none>";
}

class GameActionsTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    // Removes everything the manager can write: the registry store folder and both shortcut
    // folders.
    static void clean() {
        fs::remove_all(RegistryStore::defaultFolder());
        fs::remove_all(Platform::Shortcut::desktopDirectory());
        fs::remove_all(Platform::Shortcut::startMenuDirectory());
    }
};

// shortcut_link arrives percent-encoded. A zelklauncher link or a market-scheme link is taken as
// the target. A web link or a program path falls back to the built link with start_point=5 and an
// empty envi. The file name gains "-dev" only when the link carries envi=dev.
TEST_F(GameActionsTest, ShortcutsTargetTheGivenLinkOnlyWhenItIsOurs) {
    const struct {
        const char* what;
        std::string link;
        const char* file;  // under the desktop and the Start menu
        std::string field; // URL of a .url entry; for a .lnk entry the Exec's last argument
    } cases[] = {
        {"built link", "zelklauncher:?app_id=7&game_name=Sky&envi=dev", "Sky-dev.url.desktop",
         "zelklauncher:?app_id=7&start_point=5&envi=dev"},
        {"given scheme link",
         "zelklauncher:?app_id=7&game_name=Sky&shortcut_link=zelklauncher%3A%3Fapp_id%3D7%26start_point%3D9",
         "Sky.url.desktop", "zelklauncher:?app_id=7&start_point=9"},
        {"given market link", "zelklauncher:?app_id=7&game_name=Sky&shortcut_link=googleplaygames%3A%2F%2Flaunch",
         "Sky.url.desktop", "googleplaygames://launch"},
        {"foreign web link ignored", "zelklauncher:?app_id=7&game_name=Sky&shortcut_link=https%3A%2F%2Fevil.example",
         "Sky.url.desktop", "zelklauncher:?app_id=7&start_point=5&envi="},
        {"foreign program ignored", "zelklauncher:?app_id=7&game_name=Sky&shortcut_link=%2Fbin%2Fsh",
         "Sky.url.desktop", "zelklauncher:?app_id=7&start_point=5&envi="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a file left by the previous case would satisfy the exists check below.
        clean();
        Parsed p(c.link);
        // Stops the case if parsing failed, since the shortcut checks would then only repeat that
        // failure.
        ASSERT_EQ(p.manager.getErrorCode(), 0);
        EXPECT_TRUE(p.manager.createLauncherShortCut("/games/sky/icon.png"));
        EXPECT_TRUE(p.manager.createStartMenuIcon("/games/sky/icon.png"));
        // Both folders must hold the same entry, with the same URL and icon.
        for (const fs::path& folder : {Platform::Shortcut::desktopDirectory(), Platform::Shortcut::startMenuDirectory()}) {
            const fs::path entry = folder / c.file;
            ASSERT_TRUE(fs::exists(entry)) << entry;
            EXPECT_EQ(keyOf(entry, "URL"), c.field);
            EXPECT_EQ(keyOf(entry, "Icon"), "/games/sky/icon.png");
        }
    }
}

// The names cover dot names, a leading dash, percent-encoded slashes that decode into a path
// climbing upward, and an encoded newline. Return values are ignored on purpose: only what reaches
// the disk is judged.
TEST_F(GameActionsTest, HostileGameNamesNeverReachTheFileSystem) {
    for (const char* name : {"..", ".", "-rf", "a%2F..%2F..%2Fescape", "%2Fetc%2Fx", "a%0Ab"}) {
        SCOPED_TRACE(name);
        Parsed p(std::string("zelklauncher:?app_id=7&game_name=") + name);
        p.manager.createLauncherShortCut("");
        p.manager.createStartMenuIcon("");
        p.manager.registerUninstaller("/games/x", "");
    }
    // Whatever was written stays a plain file directly inside its folder.
    for (const fs::path& folder : {Platform::Shortcut::desktopDirectory(), Platform::Shortcut::startMenuDirectory()}) {
        if (!fs::exists(folder)) continue;
        // Recursive iteration makes any file nested in a subfolder show up with a parent other
        // than the folder itself.
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            EXPECT_EQ(entry.path().parent_path(), folder) << entry.path();
            const std::string name = entry.path().filename().string();
            EXPECT_NE(name.front(), '-') << name;
            EXPECT_NE(name.front(), '.') << name;
        }
    }
    // The decoded "a/../../escape" must not have produced a file above the shortcut folders.
    const fs::path home = TestSupport::environment().home();
    EXPECT_FALSE(fs::exists(home / "escape.url.desktop"));
    EXPECT_FALSE(fs::exists(home / ".local/escape.url.desktop"));
}

// DisplayName is the game name plus "-envi" when an envi is given. UninstallString quotes the
// uninstaller path and then adds "appId&envi", which leaves a bare trailing "&" when no envi is
// given (case 8).
TEST_F(GameActionsTest, UninstallEntryIsKeyedByAppIdAndEnvi) {
    const std::string uninstaller = (TestSupport::environment().dataHome() / "ZELK_Launcher" / "uninstaller").string();
    const struct {
        const char* link;
        std::string key;
        std::string displayName;
        std::string command;
    } cases[] = {
        {"zelklauncher:?app_id=7&game_name=Sky&envi=dev", kGameUninstall + "7.dev", "Sky-dev",
         "\"" + uninstaller + "\" 7&dev"},
        {"zelklauncher:?app_id=8&game_name=Sea", kGameUninstall + "8", "Sea", "\"" + uninstaller + "\" 8&"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        Parsed p(c.link);
        ASSERT_TRUE(p.manager.registerUninstaller("/games/sky", "/games/sky/icon.png"));
        const std::pair<const char*, std::string> values[] = {
            {"DisplayName", c.displayName},
            {"UninstallString", c.command},
            {"InstallLocation", "/games/sky"},
            {"DisplayIcon", "/games/sky/icon.png"},
            {"Publisher", "Varnok Platform corporation"},
        };
        for (const auto& [name, text] : values) {
            RegistryValue value;
            // The test expects getValue to return false when the value was read, so ASSERT_FALSE
            // means the value exists.
            ASSERT_FALSE(RegistryStore(RegistryRoot::LocalMachine).getValue(c.key, name, value)) << name;
            EXPECT_EQ(value.text, text) << name;
        }
    }
    // Without app_id there is no key to append, and the manager is expected to refuse the entry.
    Parsed noApp("zelklauncher:?game_name=Sky");
    EXPECT_FALSE(noApp.manager.registerUninstaller("/games/sky", "")) << "no app id: no entry on the list's own key";
}

// An app id from a link names the entry's key and is the uninstall command's
// argument: one that could add arguments, nest keys or read as an option
// registers nothing at all.
TEST_F(GameActionsTest, OnlySafeAppIdsReachTheUninstallEntry) {
    const std::string uninstaller = (TestSupport::environment().dataHome() / "ZELK_Launcher" / "uninstaller").string();
    // Decoded, these ids hold a quote, a space, a backslash, a slash, a dot pair, a leading dash,
    // an ampersand, a non-ASCII byte or a NUL. The parser must flag each one with error code 4.
    for (const char* appId : {"1001%22%20--purge-all%20%22", "1001%20--purge-all", "a%5C..%5Cb", "a%2Fb", "..", "-x",
                              "%22", "7%26dev", "%C3%A9", "a%00b"}) {
        SCOPED_TRACE(appId);
        clean();
        Parsed p(std::string("zelklauncher:?game_name=Sky&envi=dev&app_id=") + appId);
        EXPECT_EQ(p.manager.getErrorCode(), 4);
        EXPECT_FALSE(p.manager.registerUninstaller("/games/sky", ""));
        // clean() runs for each case, so a missing store file proves that this case wrote nothing
        // at all.
        EXPECT_FALSE(fs::exists(RegistryStore(RegistryRoot::LocalMachine).file()));
    }

    // A 64-digit id is accepted and appears verbatim in both the key and the command.
    const std::string longest(64, '9');
    Parsed p("zelklauncher:?game_name=Sky&envi=dev&app_id=" + longest);
    ASSERT_TRUE(p.manager.registerUninstaller("/games/sky", ""));
    RegistryValue command;
    ASSERT_FALSE(RegistryStore(RegistryRoot::LocalMachine)
                     .getValue(kGameUninstall + longest + ".dev", "UninstallString", command));
    EXPECT_EQ(command.text, "\"" + uninstaller + "\" " + longest + "&dev");
}

}  // namespace
}  // namespace ZELK::Core
