/*
 * Tests RegistryStore, which keeps each registry root as one JSON file in a registry folder under
 * the config home, with a lock file beside it. The tests cover root naming, typed values, names
 * that ignore letter case, error codes for missing keys and bad input, and key text that looks
 * like a path. They also cover recursive key deletion, two processes writing at once, a write that
 * fails partway, and corrupt files. Every test removes the whole folder before and after, so each
 * starts with no store files. The store's calls return std::error_code, so a false result means
 * success.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Platform {
namespace {

namespace fs = std::filesystem;

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { fs::remove_all(folder_); }
    void TearDown() override { fs::remove_all(folder_); }

    // Lists the names of the files directly in the store folder, to prove that only the store file
    // and its lock file exist.
    std::set<std::string> folderEntries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
        return names;
    }

    // Taken from RegistryStore itself; the first test checks that it lies under the isolated test
    // environment's config home.
    const fs::path folder_ = RegistryStore::defaultFolder();
};

// "p<writer>_<index>": the value that writer process `child` sets on its i-th write.
std::string writerValueName(int child, int i) {
    // For example, writer 1's fourth write (i = 3) sets "p1_3". Names differ between the two
    // writers, so neither can overwrite the other's values and every loss shows up in the count.
    return std::string(1, 'p').append(std::to_string(child)).append(1, '_').append(std::to_string(i));
}

TEST_F(RegistryStoreTest, RootsMapToFixedFilesInTheConfigFolder) {
    const std::pair<RegistryRoot, const char*> cases[] = {
        {RegistryRoot::LocalMachine, "HKEY_LOCAL_MACHINE.json"},
        {RegistryRoot::ClassesRoot, "HKEY_CLASSES_ROOT.json"},
        {RegistryRoot::CurrentUser, "HKEY_CURRENT_USER.json"},
        {RegistryRoot::Users, "HKEY_USERS.json"},
    };
    EXPECT_EQ(folder_, TestSupport::environment().configHome() / "ZELK_Launcher" / "registry");
    for (const auto& [root, file] : cases) EXPECT_EQ(RegistryStore(root).file(), folder_ / file);

    // Root names parse in long or short form in any letter case; text with a path prefix, or empty
    // text, gives no root.
    const std::pair<const char*, std::optional<RegistryRoot>> names[] = {
        {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine}, {"hklm", RegistryRoot::LocalMachine},
        {"HKCR", RegistryRoot::ClassesRoot},                {"hkey_current_user", RegistryRoot::CurrentUser},
        {"../HKLM", std::nullopt},                          {"", std::nullopt},
    };
    for (const auto& [name, root] : names) EXPECT_EQ(RegistryStore::rootFromName(name), root) << name;
}

TEST_F(RegistryStoreTest, TypedValuesRoundTripAndNamesIgnoreLetterCase) {
    RegistryStore store(RegistryRoot::LocalMachine);
    const std::string key = "SOFTWARE\\Vendor\\App_is1";
    // One call sets non-ASCII text, text holding a space and a backslash, the largest 32-bit DWORD
    // (4294967295), and the unnamed default value.
    ASSERT_FALSE(store.setValues(key,
                                 {{"DisplayName", RegistryValue::string("Quillmere Launcher")},
                                  {"Path", RegistryValue::string("/opt/ü/x y\\z")},
                                  {"VersionMajor", RegistryValue::dwordValue(4294967295u)},
                                  {"", RegistryValue::string("default")}},
                                 KeyDisposition::CreateIfMissing));

    // Lookups in other letter case, and a key with leading and trailing backslashes, must find the
    // same values.
    const struct {
        const char* key;
        const char* name;
        RegistryValue expected;
    } cases[] = {
        {"SOFTWARE\\Vendor\\App_is1", "DisplayName", RegistryValue::string("Quillmere Launcher")},
        {"software\\VENDOR\\app_IS1", "displayname", RegistryValue::string("Quillmere Launcher")},
        {"\\SOFTWARE\\Vendor\\App_is1\\", "PATH", RegistryValue::string("/opt/ü/x y\\z")},
        {"SOFTWARE\\Vendor\\App_is1", "versionmajor", RegistryValue::dwordValue(4294967295u)},
        {"SOFTWARE\\Vendor\\App_is1", "", RegistryValue::string("default")},
    };
    for (const auto& c : cases) {
        RegistryValue value;
        EXPECT_FALSE(store.getValue(c.key, c.name, value)) << c.key << " " << c.name;
        EXPECT_EQ(value, c.expected) << c.key << " " << c.name;
    }

    // A second writer with other letter case replaces the value, keeps the
    // first spelling of key and value names, and keeps other values.
    ASSERT_FALSE(store.setValue("software\\vendor\\APP_IS1", "DISPLAYNAME", RegistryValue::dwordValue(7),
                                KeyDisposition::OpenExisting));
    RegistryValue value;
    ASSERT_FALSE(store.getValue(key, "DisplayName", value));
    EXPECT_EQ(value, RegistryValue::dwordValue(7));
    std::vector<std::string> names;
    ASSERT_FALSE(store.listValueNames(key, names));
    // Only one DisplayName entry remains, spelled as first written rather than DISPLAYNAME, and
    // the unnamed default value is listed with an empty name.
    EXPECT_EQ(names, (std::vector<std::string>{"", "DisplayName", "Path", "VersionMajor"}));

    // Ancestors exist as keys, as creating a key makes them.
    EXPECT_FALSE(store.openKey("software"));
    EXPECT_FALSE(store.openKey("SOFTWARE\\VENDOR"));
    EXPECT_EQ(store.openKey("SOFTWARE\\Vendor\\App"), RegistryErrc::KeyNotFound);

    // A fresh object reads the same file.
    EXPECT_FALSE(RegistryStore(RegistryRoot::LocalMachine).getValue(key, "path", value));
    EXPECT_EQ(value.text, "/opt/ü/x y\\z");
    // Another root is another store.
    EXPECT_EQ(RegistryStore(RegistryRoot::CurrentUser).openKey(key), RegistryErrc::KeyNotFound);
}

TEST_F(RegistryStoreTest, MissingKeysValuesAndBadInputAreReportedAndChangeNothing) {
    RegistryStore store(RegistryRoot::LocalMachine);
    RegistryValue value;
    EXPECT_EQ(store.getValue("A\\B", "x", value), RegistryErrc::KeyNotFound);
    EXPECT_EQ(store.setValue("A\\B", "x", RegistryValue::string("1"), KeyDisposition::OpenExisting),
              RegistryErrc::KeyNotFound);
    // The refused change happened before any store file existed, and none exists afterwards.
    EXPECT_FALSE(fs::exists(store.file())) << "a refused change writes no store";

    // Once a store exists, its bytes are captured so that the final comparison shows none of the
    // failing calls below rewrote it.
    ASSERT_FALSE(store.createKey("A\\B"));
    const std::string before = TestSupport::readFile(store.file());
    // Each call runs while the array is built, in order, and only the comparison happens in the
    // loop. A doubled backslash makes an empty component, control characters are refused in key
    // and value names, text must be UTF-8 with no NUL, and the empty key is the root, which cannot
    // be deleted.
    const struct {
        const char* what;
        std::error_code result;
        std::error_code expected;
    } cases[] = {
        {"missing value", store.getValue("A\\B", "x", value), RegistryErrc::ValueNotFound},
        {"empty component", store.setValue("A\\\\B", "x", RegistryValue::string("1"), KeyDisposition::CreateIfMissing),
         RegistryErrc::InvalidName},
        {"control character in key", store.createKey("A\\B\nC"), RegistryErrc::InvalidName},
        {"control character in name", store.setValue("A\\B", "x\ty", RegistryValue::string("1"),
                                                     KeyDisposition::OpenExisting),
         RegistryErrc::InvalidName},
        {"text not UTF-8", store.setValue("A\\B", "x", RegistryValue::string("\xff\xfe"), KeyDisposition::OpenExisting),
         RegistryErrc::InvalidText},
        {"NUL in text", store.setValue("A\\B", "x", RegistryValue::string(std::string("a\0b", 3)),
                                       KeyDisposition::OpenExisting),
         RegistryErrc::InvalidText},
        {"delete missing value", store.deleteValue("A\\B", "x"), RegistryErrc::ValueNotFound},
        {"delete missing key", store.deleteKey("A\\C"), RegistryErrc::KeyNotFound},
        {"delete the root", store.deleteKey(""), RegistryErrc::InvalidName},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(TestSupport::readFile(store.file()), before);
}

// Dots, slashes and backslashes in key and value names are only names inside the JSON. Writes and
// reads with them succeed, and the value name matches in other letter case. Afterwards the folder
// holds just the store and its lock, and nothing was created beside the folder or in the config
// home.
TEST_F(RegistryStoreTest, KeyTextNeverNamesAFile) {
    RegistryStore store(RegistryRoot::LocalMachine);
    for (const char* key : {"..\\..\\..\\evil", "../../evil", "/etc/passwd", "x/../../y"}) {
        ASSERT_FALSE(store.setValue(key, "../name", RegistryValue::string("v"), KeyDisposition::CreateIfMissing))
            << key;
        RegistryValue value;
        EXPECT_FALSE(store.getValue(key, "../NAME", value)) << key;
    }
    EXPECT_EQ(folderEntries(), (std::set<std::string>{"HKEY_LOCAL_MACHINE.json", "HKEY_LOCAL_MACHINE.json.lock"}));
    EXPECT_FALSE(fs::exists(folder_.parent_path() / "evil"));
    EXPECT_FALSE(fs::exists(TestSupport::environment().configHome() / "evil"));
}

TEST_F(RegistryStoreTest, DeletingAKeyTakesItsSubkeysButNotItsNeighbours) {
    RegistryStore store(RegistryRoot::LocalMachine);
    ASSERT_FALSE(store.setValue("U\\Game\\Sub", "a", RegistryValue::string("1"), KeyDisposition::CreateIfMissing));
    ASSERT_FALSE(store.setValue("U\\GameTwo", "a", RegistryValue::string("2"), KeyDisposition::CreateIfMissing));
    // Deleting U\Game, spelled in other letter case, takes its subkey Sub. It leaves U\GameTwo,
    // whose name merely starts the same, and the parent U.
    ASSERT_FALSE(store.deleteKey("u\\GAME"));
    EXPECT_EQ(store.openKey("U\\Game"), RegistryErrc::KeyNotFound);
    EXPECT_EQ(store.openKey("U\\Game\\Sub"), RegistryErrc::KeyNotFound);
    EXPECT_FALSE(store.openKey("U\\GameTwo"));
    EXPECT_FALSE(store.openKey("U"));
    // Value names match regardless of letter case for deletion too.
    ASSERT_FALSE(store.deleteValue("U\\GameTwo", "A"));
    RegistryValue value;
    EXPECT_EQ(store.getValue("U\\GameTwo", "a", value), RegistryErrc::ValueNotFound);
}

// Two forked children each write 60 distinct values into the same key through their own
// RegistryStore objects. If one child's write replaced the file without the other's earlier
// values, fewer than 2 × 60 = 120 names would remain.
TEST_F(RegistryStoreTest, WritersInTwoProcessesLoseNothing) {
    constexpr int kWrites = 60;
    const std::string key = "SOFTWARE\\Shared";
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            RegistryStore store(RegistryRoot::LocalMachine);
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                const std::string name = writerValueName(child, i);
                // A non-zero error code counts as one failure, and the child exits with 1 if any
                // write failed.
                failures += store.setValue(key, name, RegistryValue::dwordValue(static_cast<std::uint32_t>(i)),
                                           KeyDisposition::CreateIfMissing)
                                ? 1
                                : 0;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> names;
    ASSERT_FALSE(RegistryStore(RegistryRoot::LocalMachine).listValueNames(key, names));
    EXPECT_EQ(names.size(), 2u * kWrites);
    RegistryValue value;
    for (int child = 0; child < 2; ++child) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string name = writerValueName(child, i);
            ASSERT_FALSE(RegistryStore(RegistryRoot::LocalMachine).getValue(key, name, value)) << name;
            EXPECT_EQ(value.dword, static_cast<std::uint32_t>(i)) << name;
        }
    }
}

// The failing write runs in a forked child, so the file-size limit it sets never affects the
// parent's later reads.
TEST_F(RegistryStoreTest, AFailedWriteKeepsTheOldStoreWhole) {
    RegistryStore store(RegistryRoot::LocalMachine);
    ASSERT_FALSE(store.setValue("K", "old", RegistryValue::string("kept"), KeyDisposition::CreateIfMissing));
    const std::string before = TestSupport::readFile(store.file());

    // The child may not grow files past the current store's size, so the
    // larger store cannot be written.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
        // child, so setValue gets the chance to report it.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit equals the current file's size, and the new 4096-byte value makes the content
        // larger, so writing it must fail.
        const rlimit limit{static_cast<rlim_t>(before.size()), static_cast<rlim_t>(before.size())};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::error_code ec = RegistryStore(RegistryRoot::LocalMachine)
                                       .setValue("K", "new", RegistryValue::string(std::string(4096, 'x')),
                                                 KeyDisposition::OpenExisting);
        ::_exit(ec ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write must report its failure";
    // The store must be byte for byte the one from before the failed write.
    EXPECT_EQ(TestSupport::readFile(store.file()), before);
    EXPECT_EQ(folderEntries(), (std::set<std::string>{"HKEY_LOCAL_MACHINE.json", "HKEY_LOCAL_MACHINE.json.lock"}))
        << "no temporary file is left behind";
}

TEST_F(RegistryStoreTest, ACorruptStoreIsReportedAndNeverOverwritten) {
    fs::create_directories(folder_);
    RegistryStore store(RegistryRoot::LocalMachine);
    // Each text breaks the expected shape: malformed JSON, an array at the top, keys not an
    // object, no keys member, a key entry that is not an object, values not an object, a value
    // that is not an object, a value with only a name and a type, and a root member that is an
    // array.
    const char* texts[] = {
        "{",
        "[]",
        R"({"keys": 3})",
        R"({"other": {}})",
        R"({"keys": {"k": 1}})",
        R"({"keys": {"k": {"name": "K", "values": []}}})",
        R"({"keys": {"k": {"name": "K", "values": {"v": 3}}}})",
        R"({"keys": {"k": {"name": "K", "values": {"v": {"name": "v", "type": "REG_SZ"}}}}})",
        R"({"keys": {}, "root": []})",
    };
    // Both a read and a write must report StoreCorrupt, and the write must leave the broken text
    // in place rather than replace it with a new store.
    for (const char* text : texts) {
        TestSupport::writeFile(store.file(), text);
        RegistryValue value;
        EXPECT_EQ(store.getValue("K", "v", value), RegistryErrc::StoreCorrupt) << text;
        EXPECT_EQ(store.setValue("K", "v", RegistryValue::string("x"), KeyDisposition::CreateIfMissing),
                  RegistryErrc::StoreCorrupt)
            << text;
        EXPECT_EQ(TestSupport::readFile(store.file()), text);
    }
}

}  // namespace
}  // namespace ZELK::Platform
