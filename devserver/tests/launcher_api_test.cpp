/*
 * Tests the JSON answers of the dev server's launcher and game routes against the fixture content.
 * It covers info, version lists, the release notice, file lists, patch lists, promotion images and
 * 404 error bodies. Every entry that names a download is fetched by expectServes and checked for
 * its prefix, size and SHA-1. One patch is applied with bspatch to confirm it rebuilds the listed
 * origin bytes, and lists fetched over plain HTTP must link to plain HTTP.
 */
#include <regex>

#include "devserver_fixture.h"

namespace ZELK::DevServer::TestHelpers {
namespace {

using nlohmann::json;

class LauncherApiTest : public DevServerTest {};

// True only for a string of exactly 40 lowercase hex digits. Uppercase or non-string values fail.
bool isSha1(const json& v) { return v.is_string() && std::regex_match(v.get<std::string>(), std::regex("[0-9a-f]{40}")); }

// Every entry that names a download must serve exactly the bytes it lists.
void expectServes(const json& source, const std::string& caFile, const std::string& base) {
    // An ASSERT in this void helper returns from the helper only; the calling test goes on.
    ASSERT_TRUE(source.contains("downloadUrl")) << source.dump();
    const std::string url = source["downloadUrl"];
    // rfind(prefix, 0) returns 0 only when url starts with base + "/files/".
    EXPECT_EQ(url.rfind(base + "/files/", 0), 0u) << url;
    // Fetched over TLS against the server's test CA.
    Fetched f = fetch(url, FetchOptions{.caFile = caFile});
    ASSERT_EQ(f.status, 200) << url;
    EXPECT_TRUE(source["fileSize"].is_number_integer());
    // fileSize must equal the number of bytes actually served.
    EXPECT_EQ(f.body.size(), source["fileSize"].get<std::size_t>()) << url;
    EXPECT_TRUE(isSha1(source["fileHash"])) << source.dump();
    // The listed hash must match the SHA-1 of the served bytes.
    EXPECT_EQ(sha1Hex(f.body), source["fileHash"]) << url;
}

TEST_F(LauncherApiTest, LauncherRoutesAnswerWhatTheUpdaterReads) {
    EXPECT_EQ(getJson("/launcher/info/500/en"), json({{"commandline", "app_id=500&game_name=Fixture"}}));

    // A root array whose first element carries the version.
    json version = getJson("/versions/platform/W/available/ip/2130706433");
    // The launcher's version list is a root array.
    ASSERT_TRUE(version.is_array());
    EXPECT_EQ(version.at(0).at("version"), "1.1.0");

    json notice = getJson("/launcher/release/ko/1.1.0/2130706433");
    EXPECT_EQ(notice, json({{"title", "New launcher"}, {"contents", "Details"}, {"version", "1.1.0"}, {"language", "ko"}}));

    json files = getJson("/versions/1.1.0/platform/W/ip/2130706433");
    // Launcher 1.1.0 lists exactly two files, each fetched and verified in the loop.
    ASSERT_EQ(files.at("files").size(), 2u);
    std::set<std::string> paths;
    for (const auto& f : files["files"]) {
        paths.insert(f.at("path").get<std::string>());
        expectServes(f, server->caFile().string(), server->baseUrl());
    }
    EXPECT_EQ(paths, (std::set<std::string>{"Zelk_Launcher", "resources/html/index.html"}));
}

TEST_F(LauncherApiTest, GameVersionsAreNewestFirstWithReleaseFlags) {
    json versions = getJson("/apps/500/versions/platform/W/available/ip/1");
    // Newest first; 1.0.11 is listed but has release 0.
    EXPECT_EQ(versions, json::parse(R"([{"version":"1.0.11","release":0},{"version":"1.0.10","release":1},
                                        {"version":"1.0.9","release":1}])"));
}

TEST_F(LauncherApiTest, GameFileListsServeTheirBytesAndListMeta) {
    for (const std::string v : {"1.0.9", "1.0.10", "1.0.11"}) {
        // Every game version's file list must include meta.json.
        json files = getJson("/apps/500/versions/" + v + "/platform/W/ip/1").at("files");
        bool meta = false;
        for (const auto& f : files) {
            meta = meta || f.at("path") == "meta.json";
            expectServes(f, server->caFile().string(), server->baseUrl());
        }
        EXPECT_TRUE(meta) << v;
    }
}

TEST_F(LauncherApiTest, PatchListBetweenConsecutiveVersionsAppliesToTheOldFiles) {
    json patch = getJson("/apps/500/versions/1.0.9/to/1.0.10/platform/W/ip/1");
    // excludePath lists folders the patch leaves alone.
    EXPECT_EQ(patch.at("excludePath"), json::array({"saves/"}));
    std::map<std::string, json> byPath;
    // Keyed by path: a repeated path collapses into one entry, which the count of 3 below catches.
    for (const auto& e : patch.at("files")) byPath[e.at("path")] = e;
    EXPECT_EQ(byPath.size(), 3u) << patch.dump();
    // A removal carries only change and path, with no download to verify.
    EXPECT_EQ(byPath["data/old.txt"], json({{"change", "remove"}, {"path", "data/old.txt"}}));
    EXPECT_EQ(byPath["data/new.txt"].at("change"), "add");
    expectServes(byPath["data/new.txt"], server->caFile().string(), server->baseUrl());

    // A modify entry names two downloads: the new whole file (origin) and the patch.
    const json& modify = byPath["bin/game"];
    ASSERT_EQ(modify.at("change"), "modify");
    expectServes(modify.at("origin"), server->caFile().string(), server->baseUrl());
    expectServes(modify.at("patch"), server->caFile().string(), server->baseUrl());

    // The patch turns the old version's file into the origin's bytes.
    ZELK::TestSupport::TempDir work("patch");
    const std::string ca = server->caFile().string();
    // The old version's file, fetched through the server's /files/ route.
    ZELK::TestSupport::writeFile(work / "old", get("/files/apps/500/1.0.9/bin/game").body);
    ZELK::TestSupport::writeFile(work / "p", fetch(modify["patch"]["downloadUrl"], {.caFile = ca}).body);
    // bspatch takes the old file, the output file and the patch file, in that order; exit status 0
    // means success.
    ASSERT_EQ(runProgram({"bspatch", (work / "old").string(), (work / "new").string(), (work / "p").string()}), 0);
    // The rebuilt file must hash to the origin's listed fileHash.
    EXPECT_EQ(sha1Hex(ZELK::TestSupport::readFile(work / "new")), modify["origin"]["fileHash"]);
}

TEST_F(LauncherApiTest, PathsThatNeedEscapingAreServed) {
    json files = getJson("/apps/500/versions/1.0.11/platform/W/ip/1").at("files");
    auto it = std::find_if(files.begin(), files.end(),
                           [](const json& f) { return f["path"] == "data/save folder/space name.txt"; });
    ASSERT_NE(it, files.end());
    // Spaces in the path appear as %20 in the link.
    EXPECT_NE((*it)["downloadUrl"].get<std::string>().find("save%20folder/space%20name.txt"), std::string::npos);
    expectServes(*it, server->caFile().string(), server->baseUrl());
}

TEST_F(LauncherApiTest, PromotionImagesPointAtServedFiles) {
    json images = getJson("/launcher/image/500/en").at("imagelist");
    ASSERT_EQ(images.size(), 1u);
    // link is passed through as the content gives it; only image_src is fetched.
    EXPECT_EQ(images[0].at("link"), "https://example.invalid/a");
    Fetched image = fetch(images[0].at("image_src"), {.caFile = server->caFile().string()});
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.body, "png bytes");
}

TEST_F(LauncherApiTest, UnknownThingsAnswer404WithAnErrorBody) {
    // Unknown app ids and versions, a non-consecutive version pair, and a route that does not
    // exist.
    for (const std::string path : {
             "/launcher/info/999/en",
             "/launcher/release/en/9.9.9/1",
             "/versions/9.9.9/platform/W/ip/1",
             "/apps/999/versions/platform/W/available/ip/1",
             "/apps/500/versions/9.9.9/platform/W/ip/1",
             "/apps/500/versions/1.0.9/to/1.0.11/platform/W/ip/1",  // not consecutive
             "/launcher/image/999/en",
             "/no/such/route",
         }) {
        Fetched f = get(path);
        EXPECT_EQ(f.status, 404) << path;
        // Each 404 carries a JSON body with error.code 404.
        EXPECT_EQ(json::parse(f.body).at("error").at("code"), 404) << path;
    }
}

TEST_F(LauncherApiTest, ListsFetchedOverPlainHttpPointAtPlainHttp) {
    Fetched f = fetch(server->plainBaseUrl() + "/versions/1.1.0/platform/W/ip/1");
    ASSERT_EQ(f.status, 200);
    const json list = json::parse(f.body);  // the loop must not outlive it
    for (const auto& file : list.at("files")) {
        // Download links follow the listener the list was fetched from, here the plain HTTP one.
        EXPECT_EQ(file["downloadUrl"].get<std::string>().rfind(server->plainBaseUrl() + "/files/", 0), 0u);
    }
}

}  // namespace
}  // namespace ZELK::DevServer::TestHelpers
