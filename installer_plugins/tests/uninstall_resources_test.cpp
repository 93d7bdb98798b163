// The uninstall resources text that the uninstaller plug-in builds from a
// game's meta.json, read through its exports.

#include <gtest/gtest.h>

#include <string>

#include "installer_plugins/jqv_uninstaller.h"
#include "installer_plugins/tests/plugin_test_support.h"
#include "testsupport/isolated_env.h"

namespace ZELK::PluginTest {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Resolves the plug-in's loader export by name on each call and passes it the path. The tests read
// its result as whether the file could be read, not whether its JSON was good.
bool loadMeta(const std::string& path) {
    return uninstaller().get<decltype(LoadUninstallerResourcesRawDataFromMetaJsonFile)>(
        "LoadUninstallerResourcesRawDataFromMetaJsonFile")(path.c_str());
}

// Returns the text the plug-in kept from its last successful load; a failed load leaves that text
// as it was.
std::string resources() {
    return uninstaller().get<decltype(GetUnInstallResourcesRawData)>("GetUnInstallResourcesRawData")();
}

// Counts matches of `what`, resuming one character past each match, so overlapping matches count:
// "aaa" holds "aa" twice. It is used on captured standard error to count message prefixes and
// newlines.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// "{data}" and "{home}" stand for the isolated user's folders.
std::string expand(std::string text) {
    // Every occurrence of each placeholder is replaced, "{data}" first and then "{home}", so an
    // expected text can name either folder any number of times.
    const std::pair<std::string, std::string> folders[] = {
        {"{data}", TestSupport::environment().dataHome().string()},
        {"{home}", TestSupport::environment().home().string()},
    };
    for (const auto& [placeholder, folder] : folders) {
        for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;) text.replace(at, placeholder.size(), folder);
    }
    return text;
}

// One meta.json case: its name (also the test's name), the file content, the expected text with
// folder placeholders, and how many lines of each error kind standard error must hold.
struct MetaCase {
    const char* name;
    const char* json;
    const char* expected;
    int itemErrors;  // "Item parse error: " lines
    int jsonErrors;  // "JSON parse error: " lines
};

// Makes gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.name; }


class UninstallResources : public testing::TestWithParam<MetaCase> {};

// Writes the case's JSON to a fresh temporary meta.json, loads it while capturing standard error,
// then compares the stored text and the error lines.
TEST_P(UninstallResources, BuildsTheText) {
    TestSupport::TempDir folder("meta");
    const auto file = folder / "meta.json";
    TestSupport::writeFile(file, GetParam().json);

    CaptureStderr();
    // Loading succeeds in every case, NotJson and EmptyFile included: a readable file counts as
    // loaded even when its content is refused.
    EXPECT_TRUE(loadMeta(file.string()));
    const std::string err = GetCapturedStderr();

    EXPECT_EQ(resources(), expand(GetParam().expected));
    EXPECT_EQ(count(err, "Item parse error: "), static_cast<std::size_t>(GetParam().itemErrors)) << err;
    EXPECT_EQ(count(err, "JSON parse error: "), static_cast<std::size_t>(GetParam().jsonErrors)) << err;
    // Each error line ends in a newline, so the newline count equals the number of error lines;
    // any other output on standard error makes the two differ.
    const std::size_t lines = static_cast<std::size_t>(GetParam().itemErrors + GetParam().jsonErrors);
    EXPECT_EQ(count(err, "\n"), lines) << err;
}

// In LaunchNotText the number 5 makes the string conversion throw, which ends the whole build, so
// the good delete element is lost too. In BrokenElementsSkipped the four elements with a missing
// or wrongly typed member each write an item error, while "text" and the element without a type
// add nothing and log nothing. SpecialFolderNotHex and SpecialFolderOutOfRange fail in the hex
// conversion. In SpecialFolderLeftByDotDot only exact ".." parts are refused, so "a..b" and "..c"
// stay. DocumentNull yields nothing without an error, while an array document is a JSON error.
INSTANTIATE_TEST_SUITE_P(
    MetaJson, UninstallResources,
    testing::Values(
        MetaCase{"AllKinds",
                 R"({"launch":"bin\\Game.exe","uninstaller":[{"logo":"a.bmp","side_cover":"b.bmp"}],
                     "delete":[{"type":"general","path":"C:\\Data"},
                               {"type":"registrykey","root":"HKCU","path":"Software\\Game"}]})",
                 R"(launch;Game.exe|logo;a.bmp|side_cover;b.bmp|folder;C:\Data|registrykey;HKCU,Software\Game)", 0, 0},
        MetaCase{"LaunchWithSlashes", R"({"launch":"game/bin/run.sh"})", "launch;run.sh", 0, 0},
        MetaCase{"LaunchWithoutFolder", R"({"launch":"run"})", "launch;run", 0, 0},
        MetaCase{"LaunchEndingInSeparator", R"({"launch":"bin/","uninstaller":[{"logo":"a.bmp"}]})", "logo;a.bmp", 0,
                 0},
        MetaCase{"LaunchNull", R"({"launch":null,"uninstaller":[{"logo":"a.bmp"}]})", "logo;a.bmp", 0, 0},
        MetaCase{"LaunchNotText", R"({"launch":5,"delete":[{"type":"general","path":"/d"}]})", "", 0, 1},
        MetaCase{"ImageNotText", R"({"launch":"g","uninstaller":[{"logo":7,"side_cover":"b.bmp"},{"logo":"z"}]})",
                 "launch;g|side_cover;b.bmp", 0, 0},
        MetaCase{"UninstallerEmpty", R"({"launch":"g","uninstaller":[]})", "launch;g", 0, 0},
        MetaCase{"UninstallerNotArray", R"({"launch":"g","uninstaller":{"logo":"a.bmp"}})", "launch;g", 0, 0},
        MetaCase{"UninstallerFirstNotObject", R"({"uninstaller":["a.bmp",{"logo":"a.bmp"}]})", "", 0, 0},
        MetaCase{"SpecialFolder", R"({"delete":[{"type":"CSIDL","path":"1a\\Game Saves"}]})",
                 "folder;{data}/Game Saves", 0, 0},
        MetaCase{"SpecialFolderSlashesAndPrefix",
                 R"({"delete":[{"type":"CSIDL","path":"0x1C/Sub\\Dir"},{"type":"CSIDL","path":"28\\x"}]})",
                 "folder;{data}/Sub/Dir|folder;{home}/x", 0, 0},
        MetaCase{"SpecialFolderNotHex", R"({"delete":[{"type":"CSIDL","path":"zz\\x"},{"type":"general","path":"/k"}]})",
                 "folder;/k", 1, 0},
        MetaCase{"SpecialFolderOutOfRange", R"({"delete":[{"type":"CSIDL","path":"fffffffffffffffffffff\\x"}]})", "", 1,
                 0},
        MetaCase{"SpecialFolderWithoutSeparator", R"({"delete":[{"type":"CSIDL","path":"1a"}]})", "", 0, 0},
        MetaCase{"SpecialFolderUnknown", R"({"delete":[{"type":"CSIDL","path":"3\\x"}]})", "", 0, 0},
        MetaCase{"SpecialFolderLeftByDotDot",
                 R"({"delete":[{"type":"CSIDL","path":"1a\\..\\.."},{"type":"CSIDL","path":"1a\\a..b\\..c"}]})",
                 "folder;{data}/a..b/..c", 1, 0},
        MetaCase{"TypeInOtherLetterCase", R"({"delete":[{"type":"General","path":"/x"},{"type":"csidl","path":"1a\\x"}]})",
                 "", 0, 0},
        MetaCase{"BrokenElementsSkipped",
                 R"({"launch":"g","delete":[{"type":"general"},{"type":"registrykey","path":"Software\\G"},
                     {"type":5,"path":"/a"},{"type":"general","path":6},"text",{"path":"/b"},
                     {"type":"registrykey","root":"HKLM","path":"Software\\G"}]})",
                 R"(launch;g|registrykey;HKLM,Software\G)", 4, 0},
        MetaCase{"DeleteNotArray", R"({"launch":"g","delete":{"type":"general","path":"/x"}})", "launch;g", 0, 0},
        MetaCase{"SeparatorsInValuesKept", R"({"launch":"a|b;c","delete":[{"type":"general","path":"x;y|z"}]})",
                 "launch;a|b;c|folder;x;y|z", 0, 0},
        MetaCase{"NotJson", R"({"launch":"g")", "", 0, 1},
        MetaCase{"CommentsNotAllowed", "{\"launch\":\"g\" /* c */}", "", 0, 1},
        MetaCase{"DocumentArray", R"(["launch"])", "", 0, 1},
        MetaCase{"DocumentNull", "null", "", 0, 0},
        MetaCase{"EmptyFile", "", "", 0, 1}),
    [](const testing::TestParamInfo<MetaCase>& info) { return info.param.name; });

// The plug-in's stored text outlives failed loads: a missing file and a folder both return false
// and keep "launch;g", while a readable "{}" replaces it with the empty text.
TEST(UninstallResourcesFile, UnreadableFileKeepsTheTextAndReadableOneReplacesIt) {
    TestSupport::TempDir folder("meta");
    const auto good = folder / "good.json";
    TestSupport::writeFile(good, R"({"launch":"g"})");
    ASSERT_TRUE(loadMeta(good.string()));
    ASSERT_EQ(resources(), "launch;g");

    const auto missing = folder / "missing.json";
    CaptureStderr();
    EXPECT_FALSE(loadMeta(missing.string()));
    EXPECT_EQ(GetCapturedStderr(), "Failed to open file: " + missing.string() + "\n");
    EXPECT_EQ(resources(), "launch;g");

    CaptureStderr();
    // The temporary folder itself opens as a stream but is not a regular file, so the reader
    // reports a read failure rather than an open failure.
    EXPECT_FALSE(loadMeta(folder.path().string()));
    EXPECT_EQ(GetCapturedStderr(), "Failed to read the entire file!\n");
    EXPECT_EQ(resources(), "launch;g");

    const auto empty = folder / "empty.json";
    TestSupport::writeFile(empty, "{}");
    EXPECT_TRUE(loadMeta(empty.string()));
    EXPECT_EQ(resources(), "");
}

}  // namespace
}  // namespace ZELK::PluginTest
