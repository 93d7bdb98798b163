/*
 * Tests the registry helpers in Misc against the file-backed RegistryStore: the launcher's version
 * values, a length-limited string read, the installed launcher path, the runtime version
 * comparison and a game's uninstall entry. The fixture removes the store folder before and after
 * every test, so each test starts from an empty registry. Its put and get helpers reach the store
 * directly, so tests can seed or inspect values around the code under test. Where a helper prints
 * failures to stderr, the exact text is captured and checked.
 */
#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/misc.h"
#include "platform/registry_store.h"
#include "platform/wide_text.h"

namespace ZELK::Platform {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The LocalMachine key that setAppRegVersion writes and that getAppRegVersion and
// getInstalledLauncherPath read, as the tests below seed and inspect it.
const std::string kLauncherKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuillmereLauncher_is1";
// The LocalMachine key whose Major and Minor DWORDs isInstalledVCRedistVersionLower reads.
const std::string kRuntimeKey = "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X64";

class RegistryValuesTest : public ::testing::Test {
protected:
    void SetUp() override { fs::remove_all(RegistryStore::defaultFolder()); }
    void TearDown() override { fs::remove_all(RegistryStore::defaultFolder()); }

    // RegistryStore calls return an error that is false on success, hence ASSERT_FALSE; a failed
    // ASSERT here leaves only this helper, and the calling test goes on.
    static void put(RegistryRoot root, const std::string& key, const std::string& name, const RegistryValue& value) {
        ASSERT_FALSE(RegistryStore(root).setValue(key, name, value, KeyDisposition::CreateIfMissing));
    }
    // A failed read is recorded with the key and name, but the default-constructed value is still
    // returned, so the caller's comparison fails as well.
    static RegistryValue get(RegistryRoot root, const std::string& key, const std::string& name) {
        RegistryValue value;
        EXPECT_FALSE(RegistryStore(root).getValue(key, name, value)) << key << " " << name;
        return value;
    }
};

TEST_F(RegistryValuesTest, AppVersionRoundTripsAndReportsUnreadableParts) {
    // The -1 sentinels show whether a call wrote its outputs.
    int major = -1, minor = -1, patch = -1, build = -1;
    CaptureStderr();
    EXPECT_FALSE(Misc::getAppRegVersion(major, minor, patch, build));
    EXPECT_EQ(GetCapturedStderr(), "Failed to open registry key.\n");
    EXPECT_EQ(major, -1) << "outputs untouched without the key";

    // Unlike the store, Misc's version calls return true on success.
    ASSERT_TRUE(Misc::setAppRegVersion(1, 2, 3, 255)) << "creates the missing key";
    EXPECT_EQ(get(RegistryRoot::LocalMachine, kLauncherKey, "VersionBuild"), RegistryValue::dwordValue(255));
    ASSERT_TRUE(Misc::getAppRegVersion(major, minor, patch, build));
    EXPECT_EQ((std::array{major, minor, patch, build}), (std::array{1, 2, 3, 255}));

    // A missing value and one of another type read as 0, each with its line.
    ASSERT_FALSE(RegistryStore(RegistryRoot::LocalMachine).deleteValue(kLauncherKey, "VersionPatch"));
    // With the deletion above, two of the four values now fail in different ways, while
    // VersionMajor and VersionBuild stay 1 and 255.
    put(RegistryRoot::LocalMachine, kLauncherKey, "VersionMinor", RegistryValue::string("2"));
    CaptureStderr();
    // Partial failures still return true, and the lines come out in the order Minor, then Patch.
    EXPECT_TRUE(Misc::getAppRegVersion(major, minor, patch, build));
    EXPECT_EQ(GetCapturedStderr(),
              "Failed to open registry key: VersionMinor\nFailed to open registry key: VersionPatch\n");
    EXPECT_EQ((std::array{major, minor, patch, build}), (std::array{1, 0, 0, 255}));
}

TEST_F(RegistryValuesTest, SetAppVersionReportsAStoreItCannotWrite) {
    fs::create_directories(RegistryStore::defaultFolder());
    // A store file holding only "{" cannot be read as a store, so the key can be neither opened
    // nor created.
    std::ofstream(RegistryStore(RegistryRoot::LocalMachine).file()) << "{";
    CaptureStderr();
    EXPECT_FALSE(Misc::setAppRegVersion(1, 0, 0, 0));
    // rfind at position 0 is a prefix test, so the error code after the fixed text is not pinned.
    EXPECT_EQ(GetCapturedStderr().rfind("Failed to open or create key. Error: ", 0), 0u);
}

// The lookup ignores case in key and value names, as the first case shows, and the length limit is
// counted in UTF-16 units: 259 passes and 260 fails.
TEST_F(RegistryValuesTest, ReadRegistryStringChecksPresenceTypeAndLength) {
    const std::string key = "SOFTWARE\\Test";
    put(RegistryRoot::CurrentUser, key, "text", RegistryValue::string("C:\\Games\\Zelk ü"));
    put(RegistryRoot::CurrentUser, key, "number", RegistryValue::dwordValue(3));
    put(RegistryRoot::CurrentUser, key, "max", RegistryValue::string(std::string(259, 'a')));
    put(RegistryRoot::CurrentUser, key, "long", RegistryValue::string(std::string(260, 'a')));
    // Three bytes of UTF-8, one UTF-16 unit each; four bytes take two units.
    put(RegistryRoot::CurrentUser, key, "wide", RegistryValue::string(std::string(130, 'a') + [] {
            std::string s;
            for (int i = 0; i < 65; ++i) s += "\xF0\x9F\x8E\xAE";
            return s;
        }()));
    const struct {
        HKEY root;
        std::wstring key;
        std::wstring name;
        std::wstring result;
        std::string line;
    } cases[] = {
        {HKEY_CURRENT_USER, L"software\\TEST", L"TEXT", L"C:\\Games\\Zelk ü", ""},
        {HKEY_CURRENT_USER, L"SOFTWARE\\Test", L"max", std::wstring(259, L'a'), ""},
        {HKEY_CURRENT_USER, L"SOFTWARE\\Test", L"long", L"", "Failed to read registry value\n"},
        {HKEY_CURRENT_USER, L"SOFTWARE\\Test", L"wide", L"", "Failed to read registry value\n"},
        {HKEY_CURRENT_USER, L"SOFTWARE\\Test", L"missing", L"", "Failed to read registry value\n"},
        {HKEY_CURRENT_USER, L"SOFTWARE\\Test", L"number", L"", "Incorrect registry value type\n"},
        {HKEY_CURRENT_USER, L"SOFTWARE\\Other", L"text", L"", "Failed to open registry key\n"},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Test", L"text", L"", "Failed to open registry key\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideText::toUtf8(c.key + L" " + c.name));
        CaptureStderr();
        EXPECT_EQ(Misc::readRegistryString(c.root, c.key, c.name), c.result);
        // Each case prints exactly its one expected line, or nothing when the read succeeds.
        EXPECT_EQ(GetCapturedStderr(), c.line);
    }
}

// The path comes back exactly as stored, trailing slash included; both a missing key and a
// 260-character value give an empty string.
TEST_F(RegistryValuesTest, InstalledLauncherPathIsTheInstallLocationAsStored) {
    EXPECT_EQ(Misc::getInstalledLauncherPath(), "");
    put(RegistryRoot::LocalMachine, kLauncherKey, "InstallLocation", RegistryValue::string("/opt/Quillmere/"));
    EXPECT_EQ(Misc::getInstalledLauncherPath(), "/opt/Quillmere/");
    put(RegistryRoot::LocalMachine, kLauncherKey, "InstallLocation", RegistryValue::string(std::string(260, 'p')));
    EXPECT_EQ(Misc::getInstalledLauncherPath(), "");
}

// Versions compare as a pair against 14.30: 13.99 is lower despite its larger minor, 15.0 is not
// despite its smaller one, and 14.30 itself is not. So 1 means lower, and 0 means equal, higher or
// absent.
TEST_F(RegistryValuesTest, RuntimeVersionComparesMajorAndMinorAsAPair) {
    CaptureStderr();
    EXPECT_EQ(Misc::isInstalledVCRedistVersionLower(14, 30), 0) << "no runtime key: nothing to install";
    // Drains the capture; what a missing key prints is not checked here.
    GetCapturedStderr();

    const struct {
        std::uint32_t major;
        std::uint32_t minor;
        int lower;
    } cases[] = {
        {14, 29, 1}, {14, 30, 0}, {14, 31, 0}, {15, 0, 0}, {13, 40, 1}, {13, 99, 1}, {0, 0, 1},
    };
    for (const auto& c : cases) {
        // Each round overwrites both values, so no earlier case carries into the next.
        put(RegistryRoot::LocalMachine, kRuntimeKey, "Major", RegistryValue::dwordValue(c.major));
        put(RegistryRoot::LocalMachine, kRuntimeKey, "Minor", RegistryValue::dwordValue(c.minor));
        EXPECT_EQ(Misc::isInstalledVCRedistVersionLower(14, 30), c.lower) << c.major << "." << c.minor;
    }

    ASSERT_FALSE(RegistryStore(RegistryRoot::LocalMachine).deleteValue(kRuntimeKey, "Minor"));
    put(RegistryRoot::LocalMachine, kRuntimeKey, "Major", RegistryValue::dwordValue(14));
    CaptureStderr();
    // With Minor gone, the installed version reads as 14.0, which is below 14.30.
    EXPECT_EQ(Misc::isInstalledVCRedistVersionLower(14, 30), 1) << "a missing Minor reads as 0";
    EXPECT_EQ(GetCapturedStderr(), "Failed to read Minor version.\n");
}

// As the checks below show, regUninstaller's arguments are key name, key suffix, DisplayName,
// UninstallString, InstallLocation and DisplayIcon. The entry's key is the name and suffix joined
// by a dot, or the name alone when the suffix is empty.
TEST_F(RegistryValuesTest, GameUninstallEntryIsItsOwnKey) {
    const std::string root = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    ASSERT_TRUE(Misc::regUninstaller("7", "sandbox", "My Game-sandbox", "\"/u/uninstaller\" 7&sandbox", "/games/g",
                                     "/games/g/icon.png"));
    const std::pair<const char*, const char*> values[] = {
        {"Publisher", "Varnok Platform corporation"},
        {"UninstallString", "\"/u/uninstaller\" 7&sandbox"},
        {"DisplayName", "My Game-sandbox"},
        {"DisplayIcon", "/games/g/icon.png"},
        {"InstallLocation", "/games/g"},
    };
    for (const auto& [name, text] : values) {
        EXPECT_EQ(get(RegistryRoot::LocalMachine, root + "7.sandbox", name), RegistryValue::string(text)) << name;
    }

    ASSERT_TRUE(Misc::regUninstaller("8", "", "Live", "u", "l", "i"));
    // openKey returns an error that is false when the key exists.
    EXPECT_FALSE(RegistryStore(RegistryRoot::LocalMachine).openKey(root + "8")) << "no trailing dot";
    EXPECT_EQ(RegistryStore(RegistryRoot::LocalMachine).openKey(root + "8."), RegistryErrc::KeyNotFound);

    for (const auto& [name, suffix] : {std::pair<std::string, std::string>{"", ""},
                                       {"a\\b", "dev"},
                                       {"9", "x\\y"},
                                       {"..", ""},
                                       {"9", "a b"}}) {
        // An empty name, a backslash in either part, ".." as the name and a blank in the suffix
        // are each refused.
        EXPECT_FALSE(Misc::regUninstaller(name, suffix, "d", "u", "l", "i")) << name << "." << suffix;
    }
    std::vector<std::string> names;
    ASSERT_FALSE(RegistryStore(RegistryRoot::LocalMachine).listValueNames(root, names));
    EXPECT_TRUE(names.empty()) << "nothing written into the uninstall list's own key";
}

}  // namespace
}  // namespace ZELK::Platform
