/*
 * Tests the dev server's fault injection as an HTTP client sees it. Each test installs faults with
 * the fixture server's setFaults or addFaults, fetches with get or fetch, and checks curl's
 * result, the status, the body and the server's request log. A fault matches by path, where a
 * trailing * matches a prefix, and can be narrowed by method and listener. A count limits how many
 * requests it hits; without a count it stays in force. A refused fault set throws
 * std::runtime_error and leaves the earlier set in force, and faults can also be given in the
 * server's start options.
 */
#include "devserver_fixture.h"

namespace ZELK::DevServer::TestHelpers {
namespace {

using nlohmann::json;

class FaultsTest : public DevServerTest {
protected:
    // The one file every fault in these tests targets, served through the /files/ route.
    const std::string path = "/files/apps/500/1.0.10/bin/game";
    // The same file read from the source folder, so served bodies can be compared with the bytes
    // on disk.
    std::string whole() const { return ZELK::TestSupport::readFile(sourceDir() / "apps/500/1.0.10/bin/game"); }
    std::string fault(const std::string& mode, const std::string& extra = "") const {
        // Builds one fault as JSON text with count 1, so it hits a single request. extra is
        // spliced in before the closing brace and must begin with a comma: fault("status", R"(,
        // "status": 503)") gives {"path": "...", "mode": "status", "count": 1, "status": 503}.
        return R"({"path": ")" + path + R"(", "mode": ")" + mode + R"(", "count": 1)" + extra + "}";
    }
};

TEST_F(FaultsTest, EachModeHitsOnceAsTheClientSeesIt) {
    const std::string all = whole();
    // One fault, the range and client timeout to fetch with, and what curl and the status must
    // show. Status 0 means no answer line arrived, and a null checkBody leaves the body unchecked.
    struct Case {
        std::string fault;
        std::string range;
        long timeout;
        CURLcode result;
        long status;
        std::function<void(const std::string&)> checkBody;
    };
    const Case cases[] = {
        {fault("404"), "", 30, CURLE_OK, 404, [](const std::string& b) { EXPECT_EQ(json::parse(b)["error"]["code"], 404); }},
        {fault("500"), "", 30, CURLE_OK, 500, nullptr},
        {fault("status", R"(, "status": 503)"), "", 30, CURLE_OK, 503, nullptr},
        {fault("500", R"(, "body": "<html>busy</html>")"), "", 30, CURLE_OK, 500,
         [](const std::string& b) { EXPECT_EQ(b, "<html>busy</html>"); }},
        {fault("truncate", R"(, "bytes": 100)"), "", 30, CURLE_PARTIAL_FILE, 200,
         [&](const std::string& b) { EXPECT_EQ(b, all.substr(0, 100)); }},
        {fault("wrong_bytes"), "", 30, CURLE_OK, 200,
         [&](const std::string& b) {
             // wrong_bytes keeps the length, so only the hash comparison below tells the bodies
             // apart.
             EXPECT_EQ(b.size(), all.size());
             EXPECT_NE(sha1Hex(b), sha1Hex(all));
         }},
        {fault("ignore_range"), "bytes=100-199", 30, CURLE_OK, 200, [&](const std::string& b) { EXPECT_EQ(b, all); }},
        {fault("drop"), "", 30, CURLE_GOT_NOTHING, 0, nullptr},
        // Longer than the client waits: the client gives up.
        {fault("stall", R"(, "seconds": 120)"), "", 1, CURLE_OPERATION_TIMEDOUT, 0, nullptr},
        {fault("slow", R"(, "bytesPerSecond": 50)"), "", 1, CURLE_OPERATION_TIMEDOUT, 200, nullptr},
        {fault("slow", R"(, "bytesPerSecond": 1000000)"), "", 30, CURLE_OK, 200,
         [&](const std::string& b) { EXPECT_EQ(b, all); }},
    };
    for (const auto& c : cases) {
        server->setFaults(c.fault);
        // The stall and slow-at-50-bytes cases use a 1-second timeout so curl gives up first. The
        // slow case has already received status 200 when it does.
        Fetched f = get(path, {.range = c.range, .timeoutSeconds = c.timeout});
        EXPECT_EQ(f.result, c.result) << c.fault << ": " << curl_easy_strerror(f.result);
        EXPECT_EQ(f.status, c.status) << c.fault;
        if (c.checkBody) c.checkBody(f.body);
        // count 1: the next request is served normally.
        Fetched again = get(path);
        EXPECT_EQ(again.status, 200) << c.fault;
        EXPECT_EQ(again.body, all) << c.fault;
        auto log = server->requests();
        // Two entries at least, the faulted request and its clean repeat, or the index size() - 2
        // below would wrap.
        ASSERT_GE(log.size(), 2u);
        // The faulted request's entry names its mode. Modes 404 and 500 are logged as "status",
        // the same name as the explicit status mode.
        EXPECT_EQ(log[log.size() - 2].fault, json::parse(c.fault)["mode"] == "404" || json::parse(c.fault)["mode"] == "500"
                                                 ? "status"
                                                 : json::parse(c.fault)["mode"].get<std::string>());
        // The repeat, served normally, carries an empty fault name.
        EXPECT_EQ(log.back().fault, "") << c.fault;
    }
}

TEST_F(FaultsTest, FaultsMatchByPrefixMethodAndListener) {
    // A JSON array of faults. The * makes the path a prefix, and method and listener must both
    // match as well.
    server->setFaults(R"([{"path": "/apps/500/*", "mode": "500", "method": "GET", "listener": "main"}])");
    EXPECT_EQ(get("/apps/500/versions/platform/W/available/ip/1").status, 500);
    EXPECT_EQ(get("/apps/500/versions/1.0.9/platform/W/ip/1").status, 500);
    EXPECT_EQ(get("/launcher/info/500/en").status, 200);  // other path
    // plainBaseUrl reaches the plain HTTP listener, which the "main" listener field excludes.
    EXPECT_EQ(fetch(server->plainBaseUrl() + "/apps/500/versions/platform/W/available/ip/1").status, 200);  // other listener
    // HEAD does not match the GET-only fault, so the route answers with its own 405.
    EXPECT_EQ(get("/apps/500/versions/1.0.9/platform/W/ip/1", {.method = "HEAD"}).status, 405);  // other method, route's own answer
    server->clearFaults();
    EXPECT_EQ(get("/apps/500/versions/platform/W/available/ip/1").status, 200);
}

TEST_F(FaultsTest, UnlimitedFaultsStayAndAddedOnesQueueBehind) {
    // No count: this fault never runs out.
    server->setFaults(R"({"path": "/launcher/info/500/en", "mode": "404"})");
    // addFaults appends after the existing fault. Because that fault never runs out, this 500
    // fault is never reached.
    server->addFaults(R"([{"path": "/launcher/info/500/en", "mode": "500"}])");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get("/launcher/info/500/en").status, 404);
}

TEST_F(FaultsTest, BadFaultsAreRefusedAndChangeNothing) {
    server->setFaults(R"({"path": "/launcher/info/500/en", "mode": "404"})");
    // Refused sets, in order: an unknown mode, no path, a slow rate of zero, text that is not
    // JSON, and a count that is not a number.
    for (const std::string bad : {R"({"path": "/x", "mode": "explode"})", R"({"mode": "404"})",
                                  R"({"path": "/x", "mode": "slow", "bytesPerSecond": 0})", "not json",
                                  R"({"path": "/x", "mode": "404", "count": "two"})"}) {
        EXPECT_THROW(server->setFaults(bad), std::runtime_error) << bad;
    }
    // The 404 fault set before the refused attempts still holds.
    EXPECT_EQ(get("/launcher/info/500/en").status, 404);
}

class FaultsFromFileTest : public DevServerTest {
protected:
    // The server starts with this fault set: one drop on the launcher info path, count 1.
    Testing::DevServerOptions options() const override {
        return {contentDir(), R"({"faults": [{"path": "/launcher/info/500/en", "mode": "drop", "count": 1}]})", {}, {}};
    }
};

TEST_F(FaultsFromFileTest, FaultsGivenAtStartAreInForce) {
    // The dropped request gets no answer; with count 1 used up, the next one is served with 200.
    EXPECT_EQ(get("/launcher/info/500/en").result, CURLE_GOT_NOTHING);
    EXPECT_EQ(get("/launcher/info/500/en").status, 200);
}

}  // namespace
}  // namespace ZELK::DevServer::TestHelpers
