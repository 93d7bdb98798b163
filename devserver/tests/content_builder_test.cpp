/*
 * Tests that check the content builder, through the fixture source from the shared test support
 * and through the built devserver_content tool, on the catalog.json it writes. They cover the
 * listed hashes and sizes, the patches that rebuild each changed file, atomic failure on broken
 * sources, and how version names are ordered. Every test builds into its own TempDir, so no test
 * sees another's output.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devserver/content_builder.h"
#include "devserver/patch_maker.h"
#include "devserver_test_support.h"
#include "testsupport/isolated_env.h"

namespace ZELK::DevServer::TestHelpers {
namespace {

using nlohmann::json;
using ZELK::TestSupport::readFile;
using ZELK::TestSupport::TempDir;
using ZELK::TestSupport::writeFile;

// Parses the catalog the builder wrote at the top of a content folder; a missing or non-JSON file
// makes the test throw.
json catalogOf(const std::filesystem::path& content) { return json::parse(readFile(content / "catalog.json")); }

TEST(ContentBuilderTest, ListsHashesAndSizesMatchTheSourceFiles) {
    TempDir dir("build");
    buildFixtureContent(dir / "source", dir / "content");
    json c = catalogOf(dir / "content");
    EXPECT_EQ(c["launcher"]["latest"], "1.1.0");
    // The catalog keys app 500's file lists by version name, so each version's entries map back to
    // the same relative path under source/apps/500/<version>.
    for (const auto& [version, files] : c["apps"]["500"]["files"].items()) {
        for (const auto& f : files) {
            const std::string bytes = readFile(dir / "source/apps/500" / version / f["path"].get<std::string>());
            EXPECT_EQ(f["fileHash"], sha1Hex(bytes)) << f.dump();
            EXPECT_EQ(f["fileSize"], bytes.size()) << f.dump();
            // "file" is a path under content/files that may differ from "path"; the stored copy
            // must match the source byte for byte.
            EXPECT_EQ(readFile(dir / "content/files" / f["file"].get<std::string>()), bytes) << f.dump();
        }
    }
}

TEST(ContentBuilderTest, EveryModifyPatchRebuildsTheNewFile) {
    TempDir dir("build");
    buildFixtureContent(dir / "source", dir / "content");
    json patches = catalogOf(dir / "content")["apps"]["500"]["patches"];
    // Three versions give two consecutive steps, 1.0.9 to 1.0.10 and 1.0.10 to 1.0.11, and no
    // patch that skips a version.
    EXPECT_EQ(patches.size(), 2u);  // 1.0.9 -> 1.0.10 -> 1.0.11
    int modified = 0;
    for (const auto& [step, patch] : patches.items()) {
        // The part of the step key before '/' names the older version, whose stored file is the
        // input bspatch patches.
        const std::string from = step.substr(0, step.find('/'));
        for (const auto& e : patch["files"]) {
            if (e["change"] != "modify") continue;
            ++modified;
            const auto files = dir / "content/files";
            const auto out = dir / ("rebuilt-" + std::to_string(modified));
            // bspatch takes the old file, the output path and the patch, and exits 0 on success;
            // each rebuilt file gets its own numbered name so none overwrites another.
            ASSERT_EQ(runProgram({"bspatch", (files / ("apps/500/" + from + "/" + e["path"].get<std::string>())).string(),
                                  out.string(), (files / e["patch"]["file"].get<std::string>()).string()}),
                      0);
            EXPECT_EQ(sha1Hex(readFile(out)), e["origin"]["fileHash"]);
            EXPECT_EQ(sha1Hex(readFile(files / e["patch"]["file"].get<std::string>())), e["patch"]["fileHash"]);
        }
    }
    // Only bin/game counts here: data/new.txt has the same bytes in 1.0.10 and 1.0.11, and the
    // other files are added, removed or unchanged.
    EXPECT_EQ(modified, 2);  // the game program changes in each step
}

// Each case begins from a good build, so a failed rebuild is shown to keep the catalog already in
// place instead of emptying or half writing it. Every entry in the temp dir is also checked for
// leftover ".building" names.
TEST(ContentBuilderTest, BadSourcesFailAndLeaveTheEarlierContent) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> breakIt;
    };
    const Case cases[] = {
        {"no meta.json", [](const auto& s) { std::filesystem::remove(s / "apps/500/1.0.10/meta.json"); }},
        {"meta without icon",
         [](const auto& s) { writeFile(s / "apps/500/1.0.10/meta.json", R"({"launch": "bin/game"})"); }},
        {"launch names a missing file",
         [](const auto& s) { writeFile(s / "apps/500/1.0.10/meta.json", R"({"launch": "bin/nope", "icon": "icon.png"})"); }},
        {"bad version name", [](const auto& s) { writeFile(s / "apps/500/1 0/meta.json", "{}"); }},
        {"site.json not JSON", [](const auto& s) { writeFile(s / "site.json", "{"); }},
        {"no launcher", [](const auto& s) { std::filesystem::remove_all(s / "launcher"); }},
        {"provision fixture not JSON", [](const auto& s) { writeFile(s / "provision/x.json", "]"); }},
    };
    for (const auto& c : cases) {
        TempDir dir("build");
        // A fresh TempDir per case, so one case's broken source cannot leak into the next.
        buildFixtureContent(dir / "source", dir / "content");
        const std::string before = readFile(dir / "content/catalog.json");
        c.breakIt(dir / "source");
        // This calls buildContent directly instead of buildFixtureContent, which would write the
        // fixture source again and undo the break.
        EXPECT_THROW(buildContent(dir / "source", dir / "content", makePatch), std::runtime_error) << c.name;
        EXPECT_EQ(readFile(dir / "content/catalog.json"), before) << c.name;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_EQ(e.path().filename().string().find(".building"), std::string::npos) << c.name;
        }
    }
}

TEST(ContentBuilderTest, VersionsCompareByTheirNumbers) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Parts compare as numbers, so 1.0.10 beats 1.0.9. Missing trailing parts act like zeros, so
    // 1.0 and 1.0.0 are neither newer. A leading zero changes nothing, so 1.0.01 is not newer than
    // 1.0.1. Parts that are not numbers compare as text, so b beats a.
    for (const auto& c : std::initializer_list<Case>{{"1.0.10", "1.0.9", true},
                                                     {"1.0.9", "1.0.10", false},
                                                     {"2.0", "1.99.99", true},
                                                     {"1.0.0", "1.0", false},
                                                     {"1.0", "1.0.0", false},
                                                     {"1.0.1", "1.0", true},
                                                     {"1.0.01", "1.0.1", false},
                                                     {"1.0.b", "1.0.a", true}}) {
        EXPECT_EQ(versionNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    }
}

TEST(ContentBuilderTest, ToolReportsUsageAndFailures) {
    const std::string tool = ZELK::TestSupport::builtProgram("devserver_content").string();
    TempDir dir("tool");
    // With no arguments the tool exits 2; a missing source exits 1; a valid source exits 0 and
    // writes the catalog.
    EXPECT_EQ(runProgram({tool}), 2);
    EXPECT_EQ(runProgram({tool, "--source", (dir / "missing").string(), "--out", (dir / "out").string()}), 1);
    writeFixtureSource(dir / "source");
    EXPECT_EQ(runProgram({tool, "--source", (dir / "source").string(), "--out", (dir / "out").string()}), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "out/catalog.json"));
}

}  // namespace
}  // namespace ZELK::DevServer::TestHelpers
