/*
 * Tests InstalledInfo, which keeps one encrypted record file per installed game in a folder. The
 * helpers build and read record files without the code under test. recordPlain produces the nested
 * JSON, in which an outer object maps the app id to a string holding the inner object. seal
 * encrypts that text with AES-256-CBC under kRecordKey, and unseal reverses it to inspect what
 * InstalledInfo wrote. The tests cover which files load, damaged files, the exact written layout,
 * file naming and name collisions, and write failures injected through a writer callback or by
 * removing the folder, each checked against the log.
 */
#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/launcher_logger.h"
#include "platform/installed_info.h"
#include "testsupport/isolated_env.h"

namespace {

namespace fs = std::filesystem;
using ZELK::Core::InstalledAppInfo;
using ZELK::Core::InstalledInfo;
namespace FileUtil = ZELK::Core::FileUtil;
using ZELK::TestSupport::readFile;
using ZELK::TestSupport::TempDir;
using ZELK::TestSupport::writeFile;

// The key every installed record is written with (and the uninstaller reads).
const std::string kRecordKey = "0b3a91f2d08e4c17a5b2093fe1d84c0a9b2e71f03d5a8c26e90b4f1a7d3c2e85";

// Hex text becomes raw bytes, so 64 hex digits give the 32-byte key that AES-256 takes.
std::string keyBytes(const std::string& hex) {
    std::string bytes;
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    return bytes;
}

// AES-256-CBC, zero IV, PKCS #7, straight through Crypto++.
std::string seal(const std::string& plain, const std::string& hexKey = kRecordKey) {
    const std::string key = keyBytes(hexKey);
    // An all-zero IV, matching the layout that seal describes.
    const CryptoPP::byte iv[CryptoPP::AES::BLOCKSIZE] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                                         key.size(), iv);
    std::string out;
    // The filter pads with PKCS #7, so the output is always a whole number of 16-byte blocks: 20
    // bytes of text become 32.
    CryptoPP::StringSource(plain, true, new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(out)));
    return out;
}

std::string unseal(const std::string& sealed) {
    const std::string key = keyBytes(kRecordKey);
    const CryptoPP::byte iv[CryptoPP::AES::BLOCKSIZE] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                                         key.size(), iv);
    std::string out;
    // The decrypting filter strips the padding again, giving back the exact plain text.
    CryptoPP::StringSource(sealed, true, new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(out)));
    return out;
}

// JSON string escaping of quotes and backslashes, as one level of nesting adds.
std::string escaped(const std::string& text) {
    // Each quote or backslash gets one backslash in front, so a"b\c becomes a\"b\\c.
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The plain text of a record file as the uninstaller expects it.
std::string recordPlain(const std::string& appId, const std::map<std::string, std::string>& members) {
    // Members come out in std::map key order, comma-separated. The inner object is escaped again
    // as the outer value, so appId "7" with {"a":"x"} gives {"7":"{\"a\":\"x\"}"}.
    std::string inner = "{";
    for (const auto& [key, value] : members) {
        if (inner.size() > 1) inner += ",";
        inner += "\"" + key + "\":\"" + escaped(value) + "\"";
    }
    inner += "}";
    return "{\"" + appId + "\":\"" + escaped(inner) + "\"}";
}

// A complete record body, with app_complete "y" and the update flag "n". file_path and
// installed_path vary per test.
std::map<std::string, std::string> members(const std::string& installedPath, const std::string& filePath,
                                           const std::string& version = "1.0") {
    return {{"app_complete", "y"},     {"app_name", "id"},   {"app_shortcut", "Short"},
            {"app_version", version},  {"file_path", filePath}, {"installed_path", installedPath},
            {"need_update_latest_data", "n"}};
}

InstalledAppInfo newRecord(const std::string& appId, const std::string& installedPath,
                           const std::string& version = "1.0") {
    // The empty file path leaves setApplicationInfo to choose the record's file name.
    return InstalledAppInfo(appId, version, "y", installedPath, "Short", "", false, false);
}

std::string todaysLog() {
    // Reads every file in the logger's folder, since the tests only search for substrings.
    std::string all;
    for (const auto& entry : fs::directory_iterator(ZELK::Core::LauncherLogger::defaultFolder())) {
        all += readFile(entry.path());
    }
    return all;
}

TEST(InstalledInfoTest, NewFolderIsCreatedEmpty) {
    TempDir dir("records");
    // Two missing parent folders, so the constructor must create the whole chain.
    const fs::path folder = dir / "a/b/installedInfo";
    InstalledInfo info(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(info.getAllApplicationInfo().empty());
    // An unknown id yields a default record: empty path, app_complete "n", flag off.
    const InstalledAppInfo none = info.getApplicationInfo("7");
    EXPECT_EQ(none.installedPath, "");
    EXPECT_EQ(none.getAppComplete(), "n");
    EXPECT_FALSE(none.needUpdateLatestData);
}

TEST(InstalledInfoTest, DefaultFolderIsUnderLocalApplicationData) {
    // An empty folder argument selects the default folder under the data home.
    InstalledInfo info("");
    EXPECT_EQ(info.folder(), ZELK::TestSupport::environment().dataHome() / "ZELK_Launcher/installedInfo");
    EXPECT_TRUE(fs::is_directory(info.folder()));
}

TEST(InstalledInfoTest, LoadsOnlyRecordFilesOfTheFolder) {
    TempDir dir("records");
    // Only two names qualify. Rejected are a missing underscore after "game", an upper-case
    // extension, an extra leading prefix, a trailing ".bak" and a capital Z. A folder named like a
    // record is skipped below, along with the file inside it.
    const std::map<std::string, std::string> files = {
        {"zelk_game_a.info", "a"}, {"zelk_gameb.info", "b"}, {"zelk_game_c.INFO", "c"},
        {"x_zelk_game_d.info", "d"}, {"zelk_game_f.info.bak", "f"}, {"Zelk_game_g.info", "g"},
    };
    for (const auto& [name, id] : files) writeFile(dir / name, seal(recordPlain(id, members("/g/" + id, ""))));
    fs::create_directories(dir / "zelk_game_e.info");
    writeFile(dir / "zelk_game_e.info/zelk_game_e.info", seal(recordPlain("e", members("/g/e", ""))));

    InstalledInfo info(dir.path());
    std::vector<std::string> ids;
    for (const auto& [id, record] : info.getAllApplicationInfo()) ids.push_back(id);
    // The ids come from a map, so they appear in sorted order.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(info.getApplicationInfoMap().size(), 2u);
}

TEST(InstalledInfoTest, DamagedFilesAreSkippedAndTheOthersLoad) {
    TempDir dir("records");
    // The content here is plain text "null", nothing, 17 bytes (not a whole block), text sealed
    // under another key, sealed non-JSON and a sealed array. Each of these is expected to load
    // nothing.
    writeFile(dir / "zelk_game_null.info", "null");
    writeFile(dir / "zelk_game_empty.info", "");
    writeFile(dir / "zelk_game_odd.info", std::string(17, 'x'));
    writeFile(dir / "zelk_game_otherkey.info",
              seal(recordPlain("k", members("/g/k", "")), std::string(64, 'a')));
    writeFile(dir / "zelk_game_text.info", seal("not json"));
    writeFile(dir / "zelk_game_array.info", seal("[1,2]"));
    // The first member loads, the broken second one ends the file.
    writeFile(dir / "zelk_game_half.info", seal("{\"p\":\"{\\\"app_version\\\":\\\"3\\\"}\",\"q\":\"{bad\"}"));
    writeFile(dir / "zelk_game_good.info", seal(recordPlain("good", members("/g/good", ""))));

    InstalledInfo info(dir.path());
    const auto all = info.getAllApplicationInfo();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at("good").installedPath, "/g/good");
    // "p" comes from the half file. Its first member loaded before "{bad" ended the parse, which
    // is why exactly two records exist.
    EXPECT_EQ(all.at("p").appVersion, "3");
    EXPECT_EQ(all.at("p").installedPath, "");  // missing keys read as empty
}

TEST(InstalledInfoTest, WrittenFileHasTheSharedLayoutAndLoadsBack) {
    TempDir dir("records");
    // setApplicationInfo fills record.filePath from the last component of "D:\\Games\\Sky", which
    // gives zelk_game_Sky.info.
    InstalledAppInfo record("7", "1.0.2", "y", "D:\\Games\\Sky", "Sky-dev", "", false, true);
    {
        InstalledInfo info(dir.path());
        info.setApplicationInfo("7", record);
        EXPECT_EQ(record.filePath, (dir / "zelk_game_Sky.info").string());
        ASSERT_TRUE(info.writeApplicationInfo("7"));
    }
    const std::string sealed = readFile(dir / "zelk_game_Sky.info");
    // Whole AES blocks only, as PKCS #7 padding guarantees.
    EXPECT_EQ(sealed.size() % 16, 0u);
    const std::string plain = unseal(sealed);
    // The expected inner object in key order. update flag "n" and the final flag reading back
    // false show that the last constructor argument is not stored.
    const std::string inner = "{\"app_complete\":\"y\",\"app_name\":\"7\",\"app_shortcut\":\"Sky-dev\","
                              "\"app_version\":\"1.0.2\",\"file_path\":\"" + escaped(record.filePath) +
                              "\",\"installed_path\":\"D:\\\\Games\\\\Sky\",\"need_update_latest_data\":\"n\"}";
    EXPECT_EQ(plain, "{\"7\":\"" + escaped(inner) + "\"}");
    // One backslash in the path becomes two in the inner JSON and four after the outer escape.
    EXPECT_NE(plain.find("D:\\\\\\\\Games"), std::string::npos);  // four backslashes per separator
    // The file ends with the inner object's escaped closing quote and brace, then the outer
    // closing quote and brace.
    EXPECT_EQ(plain.substr(plain.size() - 4), "\"}\"}");

    InstalledInfo reloaded(dir.path());
    const InstalledAppInfo back = reloaded.getApplicationInfo("7");
    EXPECT_EQ(back.appName, "7");
    EXPECT_EQ(back.appVersion, "1.0.2");
    EXPECT_EQ(back.appComplete, "y");
    EXPECT_EQ(back.installedPath, "D:\\Games\\Sky");
    EXPECT_EQ(back.appShortcut, "Sky-dev");
    EXPECT_EQ(back.filePath, record.filePath);
    EXPECT_FALSE(back.needUpdateLatestData);
    EXPECT_FALSE(back.memoryOnlyFlag);
}

TEST(InstalledInfoTest, FlagTexts) {
    // Stored update-flag text -> loaded flag.
    const std::vector<std::pair<std::string, bool>> cases = {{"y", true}, {"Y", false}, {"yes", false}, {"n", false}, {"", false}};
    for (const auto& [text, flag] : cases) {
        TempDir dir("records");
        auto m = members("/g/Sky", "");
        m["need_update_latest_data"] = text;
        writeFile(dir / "zelk_game_Sky.info", seal(recordPlain("1", m)));
        EXPECT_EQ(InstalledInfo(dir.path()).getApplicationInfo("1").needUpdateLatestData, flag) << text;
    }

    TempDir dir("records");
    InstalledInfo info(dir.path());
    // An empty app_complete is written as "n", and the true flag is written as "y".
    InstalledAppInfo record("1", "1.0", "", "/g/Sky", "Sky", "", true, false);
    info.setApplicationInfo("1", record);
    ASSERT_TRUE(info.writeApplicationInfo("1"));
    const std::string plain = unseal(readFile(dir / "zelk_game_Sky.info"));
    EXPECT_NE(plain.find("\\\"app_complete\\\":\\\"n\\\""), std::string::npos) << plain;
    EXPECT_NE(plain.find("\\\"need_update_latest_data\\\":\\\"y\\\""), std::string::npos) << plain;
}

TEST(InstalledInfoTest, RecordFileNames) {
    // The name is "zelk_game_" plus the last non-empty component of installedPath. A trailing "/"
    // or "\" is ignored, an empty path leaves an empty middle, and "/games/.." keeps ".." to give
    // "zelk_game_...info".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/games/Sky", "zelk_game_Sky.info"},   {"/games/Sky/", "zelk_game_Sky.info"},
        {"C:\\G\\Sky\\", "zelk_game_Sky.info"}, {"Sky", "zelk_game_Sky.info"},
        {"/games/Sky-dev", "zelk_game_Sky-dev.info"}, {"", "zelk_game_.info"},
        {"/games/..", "zelk_game_...info"},
    };
    for (const auto& [installedPath, name] : cases) {
        TempDir dir("records");
        InstalledInfo info(dir.path());
        InstalledAppInfo record = newRecord("1", installedPath);
        info.setApplicationInfo("1", record);
        EXPECT_EQ(record.filePath, (dir / name).string()) << installedPath;
        ASSERT_TRUE(info.writeApplicationInfo("1")) << installedPath;
        EXPECT_TRUE(fs::is_regular_file(dir / name)) << installedPath;
    }
}

TEST(InstalledInfoTest, ExistingRecordKeepsItsFile) {
    TempDir dir("records");
    InstalledInfo info(dir.path());
    InstalledAppInfo first = newRecord("1", "/g/Sky");
    info.setApplicationInfo("1", first);
    InstalledAppInfo moved = newRecord("1", "/elsewhere/Moon", "2.0");
    // The second set keeps the file name chosen for the first. The data, though, is replaced: the
    // new version is stored and the new path is returned.
    InstalledAppInfo& stored = info.setApplicationInfo("1", moved);
    EXPECT_EQ(moved.filePath, (dir / "zelk_game_Sky.info").string());
    EXPECT_EQ(stored.appVersion, "2.0");
    EXPECT_EQ(info.getApplicationInfo("1").installedPath, "/elsewhere/Moon");
}

TEST(InstalledInfoTest, GamesWithTheSameFolderNameGetDistinctFiles) {
    TempDir dir("records");
    // An undecryptable file still takes its name, so game 4 must move to Moon_2 without touching
    // it.
    writeFile(dir / "zelk_game_Moon.info", "junk that belongs to nobody here");
    {
        InstalledInfo info(dir.path());
        // A name taken on disk or by an earlier record gets the next free suffix, so Sky, Sky_2,
        // Sky_3.
        const std::vector<std::tuple<std::string, std::string, std::string>> games = {
            {"1", "/a/Sky", "zelk_game_Sky.info"},
            {"2", "/b/Sky/", "zelk_game_Sky_2.info"},
            {"3", "D:\\c\\Sky", "zelk_game_Sky_3.info"},
            {"4", "/x/Moon", "zelk_game_Moon_2.info"},
        };
        for (const auto& [id, path, name] : games) {
            InstalledAppInfo record = newRecord(id, path);
            info.setApplicationInfo(id, record);
            EXPECT_EQ(record.filePath, (dir / name).string()) << id;
            ASSERT_TRUE(info.writeApplicationInfo(id)) << id;
        }
    }
    EXPECT_EQ(readFile(dir / "zelk_game_Moon.info"), "junk that belongs to nobody here");
    InstalledInfo reloaded(dir.path());
    EXPECT_EQ(reloaded.getApplicationInfo("1").installedPath, "/a/Sky");
    EXPECT_EQ(reloaded.getApplicationInfo("2").installedPath, "/b/Sky/");
    EXPECT_EQ(reloaded.getApplicationInfo("2").filePath, (dir / "zelk_game_Sky_2.info").string());
    EXPECT_EQ(reloaded.getApplicationInfo("3").installedPath, "D:\\c\\Sky");
    EXPECT_EQ(reloaded.getApplicationInfo("4").filePath, (dir / "zelk_game_Moon_2.info").string());

    // A fresh instance knows the taken names from the files it loaded.
    InstalledAppInfo fifth = newRecord("5", "/e/Sky");
    // Sky through Sky_3 are taken by loaded files, so the fifth game gets Sky_4.
    reloaded.setApplicationInfo("5", fifth);
    EXPECT_EQ(fifth.filePath, (dir / "zelk_game_Sky_4.info").string());
}

TEST(InstalledInfoTest, WriteWithoutRecordCreatesNothing) {
    TempDir dir("records");
    InstalledInfo info(dir.path());
    // No record for the id means no write and no file.
    EXPECT_FALSE(info.writeApplicationInfo("nobody"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(InstalledInfoTest, FolderThatCannotBeListedThrows) {
    TempDir dir("records");
    // A regular file given as the folder cannot be listed, and construction throws.
    writeFile(dir / "plain", "x");
    EXPECT_THROW(InstalledInfo(dir / "plain"), fs::filesystem_error);
}

// A folder name past the file system's limit must not send the search for a
// free record name round forever; the write then reports the failure.
TEST(InstalledInfoTest, RefusedRecordNameFailsTheWrite) {
    TempDir dir("records");
    InstalledInfo info(dir.path());
    // 300 characters exceeds common file-name limits. filePath is still set to this name, and the
    // write fails with a log line and leaves the folder empty.
    const std::string longName(300, 'x');
    InstalledAppInfo record = newRecord("1", "/g/" + longName);
    info.setApplicationInfo("1", record);
    EXPECT_EQ(record.filePath, (dir / ("zelk_game_" + longName + ".info")).string());
    EXPECT_FALSE(info.writeApplicationInfo("1"));
    EXPECT_NE(todaysLog().find("writeApplicationInfo() - "), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(InstalledInfoTest, FailedWriteKeepsTheOldRecord) {
    TempDir dir("records");
    {
        InstalledInfo info(dir.path());
        InstalledAppInfo record = newRecord("1", "/g/Sky", "1.0");
        info.setApplicationInfo("1", record);
        // Version 1.0 is written first as the baseline that each failed write must leave intact.
        ASSERT_TRUE(info.writeApplicationInfo("1"));
    }
    const std::string before = readFile(dir / "zelk_game_Sky.info");

    // Each failing step is logged as the stream failure a file stream gives.
    const std::pair<FileUtil::WriteStep, const char*> steps[] = {
        {FileUtil::WriteStep::Open, "writeApplicationInfo() - failed to open file"},
        {FileUtil::WriteStep::Write, "writeApplicationInfo() - failed to write file"},
        {FileUtil::WriteStep::Close, "writeApplicationInfo() - failed to close file"},
    };
    // Each injected writer runs exactly once, sets a stream error and returns the failing step.
    // The write must return false, keep the old bytes on disk and log that step.
    for (const auto& [step, line] : steps) {
        SCOPED_TRACE(line);
        int calls = 0;
        InstalledInfo failing(dir.path(),
                              [&calls, step = step](const fs::path&, const std::string&, std::error_code& ec) {
                                  ++calls;
                                  ec = std::make_error_code(std::io_errc::stream);
                                  return step;
                              });
        InstalledAppInfo update = newRecord("1", "/g/Sky", "2.0");
        failing.setApplicationInfo("1", update);
        EXPECT_FALSE(failing.writeApplicationInfo("1"));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(readFile(dir / "zelk_game_Sky.info"), before);
        EXPECT_EQ(InstalledInfo(dir.path()).getApplicationInfo("1").appVersion, "1.0");
        EXPECT_NE(todaysLog().find(line), std::string::npos);
    }

    // A real failure: the folder is gone; nothing is created in its place.
    InstalledInfo orphan(dir.path());
    // The folder is removed after construction. The write must fail at open and must not recreate
    // it.
    fs::remove_all(dir.path());
    InstalledAppInfo again = newRecord("1", "/g/Sky", "3.0");
    orphan.setApplicationInfo("1", again);
    // Only log text added after this offset counts, so older lines cannot satisfy the search.
    const std::size_t logged = todaysLog().size();
    EXPECT_FALSE(orphan.writeApplicationInfo("1"));
    EXPECT_FALSE(fs::exists(dir.path()));
    EXPECT_NE(todaysLog().find("writeApplicationInfo() - failed to open file", logged), std::string::npos);
}

TEST(InstalledInfoTest, FilePathOutsideTheFolderIsNeverWritten) {
    TempDir dir("records");
    TempDir other("outside");
    const fs::path outside = other / "zelk_game_Sky.info";
    writeFile(outside, "keep");
    const fs::path own = dir / "zelk_game_Sky.info";
    // These file_path members point outside the folder, to a parent-relative path and to a
    // directory. On load each is replaced by the record's own file in the folder, so the writes
    // below land there.
    writeFile(own, seal(recordPlain("1", members("/g/Sky", outside.string()))));
    const fs::path sneaky = dir / "zelk_game_Up.info";
    writeFile(sneaky, seal(recordPlain("2", members("/g/Up", (dir / "../outside-2.info").string()))));
    writeFile(dir.path().parent_path() / "outside-2.info", "keep too");
    // A folder is no record file either.
    fs::create_directories(dir / "sub");
    const fs::path folderPath = dir / "zelk_game_Dir.info";
    writeFile(folderPath, seal(recordPlain("3", members("/g/Dir", (dir / "sub").string()))));

    InstalledInfo info(dir.path());
    EXPECT_EQ(info.getApplicationInfo("1").filePath, own.string());
    EXPECT_EQ(info.getApplicationInfo("2").filePath, sneaky.string());
    EXPECT_EQ(info.getApplicationInfo("3").filePath, folderPath.string());
    ASSERT_TRUE(info.writeApplicationInfo("1"));
    ASSERT_TRUE(info.writeApplicationInfo("2"));
    EXPECT_EQ(readFile(outside), "keep");
    EXPECT_EQ(readFile(dir.path().parent_path() / "outside-2.info"), "keep too");
    // The written file_path is the record's own path, escaped twice as the nested layout requires.
    EXPECT_NE(unseal(readFile(own)).find(escaped(escaped(own.string()))), std::string::npos);
}

TEST(InstalledInfoTest, StaleFilePathIsRecomputedUntilTheNextWrite) {
    TempDir dir("records");
    const fs::path own = dir / "zelk_game_Sky.info";
    // The stored file_path names a file that no longer exists.
    writeFile(own, seal(recordPlain("1", members("/g/Sky", "/gone/zelk_game_Sky.info"))));

    InstalledInfo info(dir.path());
    // On load the path is recomputed in memory and the stale one is logged, but the file keeps the
    // old text until the next write replaces it.
    EXPECT_EQ(info.getApplicationInfo("1").filePath, own.string());
    EXPECT_NE(todaysLog().find("[InstalledInfo] is not exist : /gone/zelk_game_Sky.info"), std::string::npos);
    EXPECT_NE(unseal(readFile(own)).find("/gone/"), std::string::npos);

    ASSERT_TRUE(info.writeApplicationInfo("1"));
    EXPECT_EQ(unseal(readFile(own)).find("/gone/"), std::string::npos);
}

TEST(InstalledInfoTest, FolderWithTrailingSeparatorIsTheSameFolder) {
    TempDir dir("records");
    // Joining an empty segment leaves a trailing separator. The record path must still come out as
    // dir / "zelk_game_Sky.info".
    InstalledInfo info(dir.path() / "");  // the live environment joins an empty envi
    InstalledAppInfo record = newRecord("1", "/g/Sky");
    info.setApplicationInfo("1", record);
    EXPECT_EQ(record.filePath, (dir / "zelk_game_Sky.info").string());
    EXPECT_TRUE(info.writeApplicationInfo("1"));
}

}  // namespace
