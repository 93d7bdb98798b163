/*
 * Tests the desktop and Start-menu shortcuts that Misc and Shortcut write as Desktop Entry files.
 * Covered are folder lookup from user-dirs.dirs, the choice between a Link entry and an
 * Application entry that runs the helper, escaping, refusal of bad names and texts, and deletion.
 * The helpers at the top parse the written files as a desktop would read them, so tests check what
 * a reader gets back rather than the raw text. The fixture clears both folders and the user-dirs
 * file before and after each test.
 */
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/constants.h"
#include "platform/desktop_entry.h"
#include "platform/misc.h"
#include "platform/shortcut.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Platform {
namespace {

namespace fs = std::filesystem;

// The keys of a Desktop Entry's main group, values as written.
std::map<std::string, std::string> entryKeys(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::istringstream in(TestSupport::readFile(file));
    std::string line;
    // The first line must be the group header; each later line splits at its first '=' only, so a
    // value may itself contain '='.
    std::getline(in, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        // Lines without '=' are skipped, and a repeated key keeps its last value.
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// Reads a string value back the way a desktop reader does: the blanks after
// "=" dropped, then the escapes "\s", "\n", "\t", "\r" and "\\".
std::string readStringValue(const std::string& raw) {
    // Leading blanks and tabs are dropped, and an all-blank value yields an empty string; e.g.
    // "\sGame" reads as " Game".
    std::size_t i = raw.find_first_not_of(" \t");
    std::string value;
    for (; i != std::string::npos && i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value += raw[i];
            continue;
        }
        const char escaped = raw[++i];
        // Any other escaped character stands for itself, so two backslashes give one.
        value += escaped == 's' ? ' ' : escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
    }
    return value;
}

// Reads an Exec value back the way a desktop launcher does: string escapes,
// then the quoting rules, then "%%".
std::vector<std::string> execArguments(const std::string& exec) {
    std::string unescaped;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        // First pass: the string-level escape turns each doubled backslash into one.
        if (exec[i] == '\\' && i + 1 < exec.size() && exec[i + 1] == '\\') ++i;
        unescaped += exec[i];
    }
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, inArg = false;
    // Second pass: outside quotes a blank ends an argument, and runs of blanks make no empty ones.
    // Inside quotes a backslash takes the next character literally and "%%" gives "%", so a quoted
    // 100%% reads as 100%.
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted) {
            if (c == '\\' && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == '"') {
                quoted = false;
            } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
                current += unescaped[++i];
            } else {
                current += c;
            }
        } else if (c == '"') {
            // An opening quote starts an argument by itself, so "" yields an empty argument.
            quoted = inArg = true;
        } else if (c == ' ') {
            if (inArg) args.push_back(current);
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(current);
    return args;
}

class ShortcutTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        fs::remove_all(Shortcut::desktopDirectory());
        fs::remove_all(Shortcut::startMenuDirectory());
        fs::remove(TestSupport::environment().configHome() / "user-dirs.dirs");
    }
    static std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        // A missing folder gives an empty list rather than an error.
        if (!fs::exists(folder)) return names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ShortcutTest, FoldersFollowTheUserDirsFile) {
    const auto& env = TestSupport::environment();
    // The defaults are dataHome/applications and home/Desktop. An XDG_DESKTOP_DIR starting with
    // $HOME is honoured, a relative one falls back to the default, and the file is read again on
    // every call.
    EXPECT_EQ(Shortcut::startMenuDirectory(), env.dataHome() / "applications");
    EXPECT_EQ(Shortcut::desktopDirectory(), env.home() / "Desktop");
    TestSupport::writeFile(env.configHome() / "user-dirs.dirs",
                           "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(Shortcut::desktopDirectory(), env.home() / "Schreibtisch");
    TestSupport::writeFile(env.configHome() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"relative/desk\"\n");
    EXPECT_EQ(Shortcut::desktopDirectory(), env.home() / "Desktop");
}

TEST_F(ShortcutTest, LinkTestMatchesWholeWebAddressesAndTheSchemes) {
    // Only a whole http or https address counts, with a lower-case scheme, a dotted host and no
    // blanks; zelklauncher: counts anywhere in the text.
    const std::pair<const char*, bool> cases[] = {
        {"https://www.example.com/games?id=7&x=y", true},
        {"http://a.b", true},
        {"http://localhost/x", false},
        {"https://a.b c", false},
        {"see https://a.b", false},
        {"ftp://a.b", false},
        {"HTTPS://a.b", false},
        {"zelklauncher:?app_id=7&start_point=5", true},
        {"text zelklauncher: text", true},
        {"googleplaygames://launch/?pid=2&id=x", true},
        {"abc", false},
        {"", false},
    };
    const std::string longAddress = "https://a.b/" + std::string(4096 - 12, 'x');
    EXPECT_TRUE(Shortcut::isLinkTarget(longAddress));
    EXPECT_FALSE(Shortcut::isLinkTarget(longAddress + "x")) << "too long to test, and no crash";
    EXPECT_FALSE(Shortcut::isLinkTarget("https://a.b/" + std::string(1 << 20, 'x')));
    for (const auto& [target, link] : cases) EXPECT_EQ(Shortcut::isLinkTarget(target), link) << target;
}

TEST_F(ShortcutTest, LinkTargetGivesAUrlShortcut) {
    const std::string target = "zelklauncher:?app_id=7&start_point=5&envi=dev";
    // A link target gives a Type=Link entry named "<name>.url.desktop" on the desktop.
    ASSERT_TRUE(Misc::createLauncherShortCut("My Game-dev", "/games/g/icon.ico", target));
    const fs::path file = Shortcut::desktopDirectory() / "My Game-dev.url.desktop";
    auto keys = entryKeys(file);
    EXPECT_EQ(keys["Type"], "Link");
    EXPECT_EQ(keys["URL"], target);
    EXPECT_EQ(keys["Name"], "My Game-dev");
    EXPECT_EQ(keys["Icon"], "/games/g/icon.ico");
    EXPECT_FALSE(Misc::isLauncherShortCutLnk("My Game-dev")) << "a .url shortcut does not count";

    // Creating again rewrites the same file rather than adding a second one.
    ASSERT_TRUE(Misc::createLauncherShortCut("My Game-dev", "", "https://www.example.com/x"));
    keys = entryKeys(file);
    EXPECT_EQ(keys["URL"], "https://www.example.com/x");
    EXPECT_EQ(keys.count("Icon"), 0u) << "an empty icon adds no icon key";
    EXPECT_EQ(entries(Shortcut::desktopDirectory()), std::vector<std::string>{"My Game-dev.url.desktop"});
}

TEST_F(ShortcutTest, OtherTargetsGiveAHelperLaunchWithTheTargetAsOneArgument) {
    // The helper path is built from the process's working folder.
    const std::string helper = (fs::current_path() / Core::LauncherConstants::helperExeName).string();
    for (const std::string target : {"abc", "http://localhost/x", "a b \"c\" $HOME `id` back\\slash 100% ; rm -rf ~"}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(Misc::createStartMenuIcon("Game", "icon.png", target));
        const fs::path file = Shortcut::startMenuDirectory() / "Game.lnk.desktop";
        auto keys = entryKeys(file);
        EXPECT_EQ(keys["Type"], "Application");
        // The Exec text must parse back to exactly the helper and the target, whatever quotes,
        // shell syntax, backslashes or percent signs the target holds.
        EXPECT_EQ(execArguments(keys["Exec"]), (std::vector<std::string>{helper, target}));
        EXPECT_EQ(keys["Path"], DesktopEntry::stringValue(fs::current_path().string()));
        EXPECT_EQ(keys["Icon"], "icon.png");
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // Application entries are made executable with mode 0755.
        EXPECT_EQ(st.st_mode & 0777, 0755u);
    }
    EXPECT_TRUE(Misc::isLauncherShortCutLnk("Game")) << "found in the Start menu when not on the desktop";
    EXPECT_FALSE(Misc::isLauncherShortCutLnk("Other"));
}

// Blanks in a name or a link survive the entry as a reader sees it, leading
// ones included.
TEST_F(ShortcutTest, StringValuesReadBackAsWritten) {
    for (const std::string& name : {std::string(" Game"), std::string("  Two Leading"), std::string("Trailing "),
                                    std::string("Mid dle")}) {
        SCOPED_TRACE("[" + name + "]");
        // The icon gets a leading blank too, so Name and Icon both rely on escaping.
        ASSERT_TRUE(Misc::createLauncherShortCut(name, " icon.png", "zelklauncher:?app_id=1"));
        auto keys = entryKeys(Shortcut::desktopDirectory() / (name + ".url.desktop"));
        EXPECT_EQ(readStringValue(keys["Name"]), name);
        EXPECT_EQ(readStringValue(keys["Icon"]), " icon.png");
        ASSERT_TRUE(Misc::createStartMenuIcon(name, "", "abc"));
        keys = entryKeys(Shortcut::startMenuDirectory() / (name + ".lnk.desktop"));
        EXPECT_EQ(readStringValue(keys["Name"]), name);
    }
    // Escape-like texts of their own stay literal.
    for (const std::string text : {"", "s", "\\s", " \\s ", "\\"}) {
        // E.g. a backslash followed by s must be written so that it reads back as those two
        // characters, not as one blank.
        EXPECT_EQ(readStringValue(DesktopEntry::stringValue(text)), text) << "[" << text << "]";
    }
}

TEST_F(ShortcutTest, DeleteRemovesBothKindsAndIsHarmlessTwice) {
    // A non-link target gives G.lnk.desktop on the desktop and a link gives G.url.desktop, so G
    // has two desktop files here.
    ASSERT_TRUE(Misc::createLauncherShortCut("G", "", "abc"));
    ASSERT_TRUE(Misc::createLauncherShortCut("G", "", "zelklauncher:?app_id=1"));
    ASSERT_TRUE(Misc::createLauncherShortCut("Keep", "", "abc"));
    ASSERT_TRUE(Misc::createStartMenuIcon("G", "", "abc"));
    EXPECT_TRUE(Misc::isLauncherShortCutLnk("G"));
    // Removes both of G's desktop files and leaves Keep and G's Start-menu entry.
    Misc::deleteLauncherShortCut("G");
    EXPECT_EQ(entries(Shortcut::desktopDirectory()), std::vector<std::string>{"Keep.lnk.desktop"});
    EXPECT_NO_THROW(Misc::deleteLauncherShortCut("G"));
    EXPECT_TRUE(Misc::isLauncherShortCutLnk("G")) << "the Start-menu entry is another shortcut";
    Misc::deleteStartMenuIcon("G");
    EXPECT_TRUE(entries(Shortcut::startMenuDirectory()).empty());
    EXPECT_FALSE(Misc::isLauncherShortCutLnk("G"));
}

TEST_F(ShortcutTest, HostileNamesAndTextsWriteNothingAnywhere) {
    // Empty and dot names, slashes, a leading dash, a backslash, a newline and an embedded NUL are
    // each refused.
    const std::string names[] = {"", ".", "..", "a/b", "../escape", "/tmp/abs", "-rf", "a\\b", "line\nbreak",
                                 std::string("nul\0x", 5)};
    for (const std::string& name : names) {
        EXPECT_FALSE(Misc::createLauncherShortCut(name, "", "abc")) << name;
        EXPECT_FALSE(Misc::createStartMenuIcon(name, "", "zelklauncher:?app_id=1")) << name;
        EXPECT_NO_THROW(Misc::deleteLauncherShortCut(name)) << name;
        EXPECT_FALSE(Misc::isLauncherShortCutLnk(name)) << name;
    }
    // A newline would start a new key or group in the entry, so targets and icons holding one are
    // refused.
    EXPECT_FALSE(Misc::createLauncherShortCut("ok", "", "zelklauncher:?a=1\nExec=evil")) << "newline in a target";
    EXPECT_FALSE(Misc::createLauncherShortCut("ok", "icon\n[Other]", "abc")) << "newline in an icon";
    {
        // The helper runs from the working folder, which goes into the entry too.
        TestSupport::TempDir dir;
        const fs::path hostile = dir / "work\nExec=evil";
        fs::create_directories(hostile);
        const fs::path before = fs::current_path();
        fs::current_path(hostile);
        const bool created = Misc::createLauncherShortCut("ok", "", "abc");
        // Restored before the check, so a failed expectation does not leave the process inside a
        // folder that TempDir removes.
        fs::current_path(before);
        EXPECT_FALSE(created) << "newline in the working folder";
    }
    EXPECT_TRUE(entries(Shortcut::desktopDirectory()).empty());
    EXPECT_TRUE(entries(Shortcut::startMenuDirectory()).empty());
    // The "../escape" name wrote nothing beside the desktop folder.
    EXPECT_FALSE(fs::exists(Shortcut::desktopDirectory().parent_path() / "escape.lnk.desktop"));
}

TEST_F(ShortcutTest, FileSystemErrorsOtherThanAbsenceAreThrown) {
    // A 300-character name exceeds the allowed file name length, so each call meets
    // filename_too_long.
    const std::string tooLong(300, 'n');
    EXPECT_FALSE(Misc::createLauncherShortCut(tooLong, "", "abc"));
    try {
        // Absence is not an error for delete, but this failure comes from its existence check and
        // is thrown.
        Misc::deleteLauncherShortCut(tooLong);
        ADD_FAILURE() << "no exception";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::filename_too_long);
        EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
    }
    EXPECT_THROW(Misc::isLauncherShortCutLnk(tooLong), fs::filesystem_error);
}

}  // namespace
}  // namespace ZELK::Platform
