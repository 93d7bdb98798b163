// The uninstaller plug-in reads the installed-application records that the
// platform layer writes, through its exports as the installer script calls
// them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crypto_util.h"
#include "installer_plugins/jqv_uninstaller.h"
#include "installer_plugins/tests/plugin_test_support.h"
#include "platform/installed_info.h"
#include "testsupport/isolated_env.h"

namespace ZELK::PluginTest {
namespace {

namespace fs = std::filesystem;
using Core::InstalledAppInfo;
using Core::InstalledInfo;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A key different from the records key. Files encrypted with it must not decrypt in the plug-in.
const std::string kOtherKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The five getter results in export order. The defaulted == lets EXPECT_EQ compare all five, and
// an all-empty Getters stands for a cleared record.
struct Getters {
    std::string complete, shortcut, version, infoPath, installedPath;
    bool operator==(const Getters&) const = default;
};

// Lets gtest print both sides of a failed comparison readably.
void PrintTo(const Getters& g, std::ostream* os) {
    *os << "{" << g.complete << " | " << g.shortcut << " | " << g.version << " | " << g.infoPath << " | "
        << g.installedPath << "}";
}

bool load(const std::string& path, const std::string& appId) {
    return uninstaller().get<decltype(LoadInstallAppInfoFromFile)>("LoadInstallAppInfoFromFile")(path.c_str(),
                                                                                                  appId.c_str());
}

// Each returned pointer is copied into a std::string at once, before another call can change what
// it points to.
Getters getters() {
    auto text = [](const char* name) { return std::string(uninstaller().get<const char*()>(name)()); };
    return {text("GetAppInstallCompleteFlag"), text("GetAppShortCutName"), text("GetAppVersion"),
            text("GetAppInfoPath"), text("GetAppInstalledPath")};
}

// Writes the record through the platform layer, as the launcher does after
// an install; returns the record with its file path filled in.
InstalledAppInfo writeRecord(const fs::path& folder, const std::string& appId, InstalledAppInfo record) {
    InstalledInfo records(folder);
    records.setApplicationInfo(appId, record);
    // EXPECT, not ASSERT, so the helper still returns and the test fails at its later checks.
    EXPECT_TRUE(records.writeApplicationInfo(appId));
    return record;
}

// The completion flag comes from getAppComplete() rather than the stored text. The case with an
// empty completion text therefore expects whatever that method yields.
Getters expectedGetters(const InstalledAppInfo& record) {
    return {record.getAppComplete(), record.appShortcut, record.appVersion, record.filePath, record.installedPath};
}

// Produces file content encrypted as a record file, so tests can write any plaintext under any
// key.
std::string encrypt(const std::string& plain, const std::string& hexKey) {
    return Core::CryptoUtil::aesEncryptWithHexKey(plain.data(), plain.size(), hexKey.data(), hexKey.size(),
                                                  Core::CryptoUtil::kKeyKindRecord);
}

std::string recordKey() { return Core::CryptoUtil::recordKey(); }

// `name` doubles as the test name suffix through the lambda at the end of
// INSTANTIATE_TEST_SUITE_P.
struct RecordCase {
    const char* name;
    const char* appId;
    InstalledAppInfo record;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }


class RecordRoundTrip : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordRoundTrip, ReadsBackExactlyWhatThePlatformWrote) {
    TestSupport::TempDir folder("records");
    const InstalledAppInfo written = writeRecord(folder.path(), GetParam().appId, GetParam().record);

    // The file path comes from the platform layer, not from the test.
    EXPECT_TRUE(load(written.filePath, GetParam().appId));
    EXPECT_EQ(getters(), expectedGetters(written));

    // The same file asked for another application holds nothing for it.
    EXPECT_FALSE(load(written.filePath, std::string(GetParam().appId) + "0"));
    EXPECT_EQ(getters(), Getters{});
}

// Each case stores text that needs escaping (blanks, quotes, backslashes, braces, control
// characters, non-ASCII, a quote in the id) and must come back byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordRoundTrip,
    testing::Values(
        RecordCase{"Plain", "1001", {"1001", "1.2.3", "y", "/home/player/Games/Sky", "Sky", "", false, false}},
        RecordCase{"Blanks",
                   "1002",
                   {"1002", "2.0.0", "y", "/home/player/My Games/Sky Land", "Sky Land", "", true, false}},
        RecordCase{"Quotes",
                   "1003",
                   {"1003", "3 \"beta\"", "n", "/games/The \"Best\" Game", "The \"Best\" Game", "", false, false}},
        RecordCase{"Backslashes",
                   "1004",
                   {"1004", "1\\2", "y", "D:\\Games\\Sky\\\\Land", "Sky\\Land\\", "", false, false}},
        RecordCase{"QuoteBraceRuns",
                   "1005",
                   {"1005", "\"}\"}", "y", "/games/{\"x\":\"}\"}", "\\\"}\\\"", "", false, false}},
        RecordCase{"ControlCharactersAndUnicode",
                   "1006",
                   {"1006", "v\t1\n", "y", "/게임/스카이 \"랜드\" 終", "Ω\x01", "", false, false}},
        RecordCase{"EmptyCompletionWrittenAsN", "1007", {"1007", "1", "", "/games/Seven", "Seven", "", false, false}},
        RecordCase{"AppIdWithQuote", "10\"08", {"10\"08", "1", "y", "/games/Eight", "Eight", "", false, false}}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

// Unlike a damaged file, an empty app name fails the load but leaves the values it read in the
// getters.
TEST(RecordReader, RecordWithoutAppNameLoadsFalseButKeepsItsValues) {
    TestSupport::TempDir folder("records");
    const InstalledAppInfo written =
        writeRecord(folder.path(), "2001", {"", "4.5", "y", "/games/Nameless", "Nameless", "", false, false});

    EXPECT_FALSE(load(written.filePath, "2001"));
    EXPECT_EQ(getters(), expectedGetters(written));
}

TEST(RecordReader, UnreadableFileKeepsThePreviousRecord) {
    TestSupport::TempDir folder("records");
    const InstalledAppInfo written =
        writeRecord(folder.path(), "3001", {"3001", "1.0", "y", "/games/Kept", "Kept", "", false, false});
    ASSERT_TRUE(load(written.filePath, "3001"));

    // One path does not exist and the other is a directory. Either message is accepted, since a
    // directory may fail at opening or at reading.
    for (const fs::path& unreadable : {folder / "missing.info", folder.path()}) {
        CaptureStderr();
        EXPECT_FALSE(load(unreadable.string(), "3001")) << unreadable;
        const std::string err = GetCapturedStderr();
        // An unreadable file does not touch the record from the earlier successful load.
        EXPECT_EQ(getters(), expectedGetters(written)) << unreadable;
        EXPECT_TRUE(err.find("Failed to open file: " + unreadable.string()) != std::string::npos ||
                    err.find("Failed to read the entire file!") != std::string::npos)
            << err;
    }
}

struct DamagedCase {
    const char* name;
    std::string content;  // the whole file
    // Tells whether standard error must stay empty. Both directions are checked, so an unexpected
    // message also fails.
    bool silent;          // no line on standard error
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }


class DamagedRecord : public testing::TestWithParam<DamagedCase> {};

// Every damaged or foreign file empties the stored record and loads false.
TEST_P(DamagedRecord, EmptiesTheRecord) {
    TestSupport::TempDir folder("records");
    const InstalledAppInfo good =
        writeRecord(folder.path(), "4001", {"4001", "1.0", "y", "/games/Good", "Good", "", false, false});
    ASSERT_TRUE(load(good.filePath, "4001"));

    const fs::path damaged = folder / "zelk_game_damaged.info";
    TestSupport::writeFile(damaged, GetParam().content);
    CaptureStderr();
    EXPECT_FALSE(load(damaged.string(), "4001"));
    const std::string err = GetCapturedStderr();

    EXPECT_EQ(getters(), Getters{});
    EXPECT_EQ(err.empty(), GetParam().silent) << err;
}

// Serializes the outer object and encrypts it with the records key. The result is a valid file
// whose content the test chooses.
std::string encryptedRecordText(const nlohmann::json& outer) { return encrypt(outer.dump(), recordKey()); }

// A complete inner record whose app_name matches the id "4001" that these tests load.
const nlohmann::json kSixMembers = {{"app_complete", "y"}, {"app_name", "4001"},  {"app_shortcut", "S"},
                                    {"app_version", "1"},  {"file_path", "/x.info"}, {"installed_path", "/g/S"}};

// A copy of kSixMembers with one member replaced or added.
nlohmann::json withMember(const char* key, nlohmann::json value) {
    nlohmann::json record = kSixMembers;
    record[key] = std::move(value);
    return record;
}

// The cases cover bytes that do not decrypt, decrypted text that is not a JSON object, and members
// that are missing, empty, of the wrong type or broken. Only the null document and the null, empty
// or absent member cases fail without a message.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedRecord,
    testing::Values(
        DamagedCase{"EmptyFile", "", false}, DamagedCase{"SeventeenBytes", std::string(17, 'x'), false},
        DamagedCase{"OtherKey", encrypt(R"({"4001":"{}"})", kOtherKey), false},
        DamagedCase{"NotJson", encrypt("not json at all", recordKey()), false},
        DamagedCase{"DocumentIsArray", encryptedRecordText(nlohmann::json::array({"4001"})), false},
        DamagedCase{"DocumentIsNull", encrypt("null", recordKey()), true},
        DamagedCase{"NoMemberForTheApp", encryptedRecordText({{"9999", kSixMembers.dump()}}), true},
        DamagedCase{"MemberNull", encryptedRecordText({{"4001", nullptr}}), true},
        DamagedCase{"MemberEmptyObject", encryptedRecordText({{"4001", nlohmann::json::object()}}), true},
        DamagedCase{"MemberEmptyArray", encryptedRecordText({{"4001", nlohmann::json::array()}}), true},
        DamagedCase{"MemberNumber", encryptedRecordText({{"4001", 5}}), false},
        DamagedCase{"MemberEmptyText", encryptedRecordText({{"4001", ""}}), false},
        DamagedCase{"MemberTextNotJson", encryptedRecordText({{"4001", "{\"app_name\":"}}), false},
        DamagedCase{"NullMember", encryptedRecordText({{"4001", withMember("app_version", nullptr).dump()}}),
                    false},
        DamagedCase{"NumberMember", encryptedRecordText({{"4001", withMember("app_version", 2).dump()}}), false},
        DamagedCase{"TrailingGarbage", encrypt(R"({"4001":"{}"} x)", recordKey()), false}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

TEST(RecordReader, MissingMemberLeavesNoPartialRecord) {
    // NullMember above stores null for app_version; a member that is
    // absent altogether fails the same way.
    nlohmann::json record = kSixMembers;
    // Five members remain, each still valid.
    record.erase("installed_path");
    TestSupport::TempDir folder("records");
    const fs::path file = folder / "zelk_game_partial.info";
    TestSupport::writeFile(file, encryptedRecordText({{"4001", record.dump()}}));
    CaptureStderr();
    EXPECT_FALSE(load(file.string(), "4001"));
    // Some message is required; its wording is not checked.
    EXPECT_NE(GetCapturedStderr(), "");
    EXPECT_EQ(getters(), Getters{});
}

TEST(RecordReader, RecordObjectInPlaceOfItsTextIsRead) {
    TestSupport::TempDir folder("records");
    const fs::path file = folder / "zelk_game_object.info";
    // The inner record is stored as an object rather than as JSON text, and the reader accepts
    // that too.
    TestSupport::writeFile(file, encryptedRecordText({{"4001", kSixMembers}}));
    EXPECT_TRUE(load(file.string(), "4001"));
    // In Getters order: complete, shortcut, version, file_path, installed_path.
    EXPECT_EQ(getters(), (Getters{"y", "S", "1", "/x.info", "/g/S"}));
}

// A fresh load of the library, driven like the installer script: getters
// before any load, then a record, then a file that can't be read.
TEST(RecordReaderDriver, FreshLibraryStartsEmptyAndKeepsRecordOverUnreadableFile) {
    TestSupport::TempDir folder("records");
    const InstalledAppInfo written =
        writeRecord(folder.path(), "5001", {"5001", "7.1", "n", "/games/Five Five", "Five", "", false, false});
    const std::string missing = (folder / "gone.info").string();

    // The driver prints the five getters for "getters". For each "record <path> <id>" it prints
    // the load result and then the getters.
    const ProgramResult run = runProgram({TestSupport::builtProgram("zelk_plugin_driver").string(), "getters",
                                          "record", written.filePath, "5001", "record", missing, "5001"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string emptyGetters =
        "GetAppInstallCompleteFlag: \nGetAppShortCutName: \nGetAppVersion: \nGetAppInfoPath: \n"
        "GetAppInstalledPath: \n";
    const std::string filledGetters = "GetAppInstallCompleteFlag: n\nGetAppShortCutName: Five\nGetAppVersion: 7.1\n"
                                      "GetAppInfoPath: " +
                                      written.filePath + "\nGetAppInstalledPath: /games/Five Five\n";
    // A fresh library starts with empty getters. The successful load fills them, and the failed
    // load of the missing file leaves them unchanged.
    EXPECT_EQ(run.out, emptyGetters + "LoadInstallAppInfoFromFile: true\n" + filledGetters +
                           "LoadInstallAppInfoFromFile: false\n" + filledGetters);
    // The open failure for the missing file is the only line on standard error.
    EXPECT_EQ(run.err, "Failed to open file: " + missing + "\n");
}

// The records key is a setting: a deployment with its own key reads its own
// records, and records of the default key no longer decrypt there.
TEST(RecordReaderDriver, KeyComesFromTheSettings) {
    TestSupport::TempDir folder("records");
    const fs::path settings = folder / "settings.json";
    // A settings file of the form {"records":{"aesKey":...}} that sets the records key.
    TestSupport::writeFile(settings, nlohmann::json{{"records", {{"aesKey", kOtherKey}}}}.dump());
    const fs::path ownKey = folder / "zelk_game_own.info";
    TestSupport::writeFile(ownKey, encrypt(nlohmann::json{{"6001", kSixMembers.dump()}}.dump(), kOtherKey));
    // Written before ZELK_SETTINGS is set, so this record uses the default key.
    const InstalledAppInfo defaultKey =
        writeRecord(folder.path(), "6001", {"6001", "1", "y", "/games/Six", "Six", "", false, false});

    const std::string driver = TestSupport::builtProgram("zelk_plugin_driver").string();
    ::setenv("ZELK_SETTINGS", settings.c_str(), 1);
    const ProgramResult run = runProgram({driver, "record", ownKey.string(), "6001", "record", defaultKey.filePath,
                                          "6001"});
    ::unsetenv("ZELK_SETTINGS");

    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The first load, under the settings key, succeeds and shows "y". The second, a default-key
    // file, fails with empty getters.
    EXPECT_NE(run.out.find("LoadInstallAppInfoFromFile: true\nGetAppInstallCompleteFlag: y\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("LoadInstallAppInfoFromFile: false\nGetAppInstallCompleteFlag: \n"), std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace ZELK::PluginTest
