/*
 * Tests the launcher's network requests against local TestHttpServer instances: the path, method,
 * body and headers each request sends, and how statuses and unreadable bodies become results.
 * LocalAddresses points every base address at one server for a scope, MirrorTable swaps the URL
 * mirror table and restores it, and DebugLogCapture collects log lines from standard error.
 * Further tests cover path parameters, the per-class client address, status logging in
 * ProtocolServiceCore, resending failed provision calls to a mirror, the status and analytics post
 * bodies, and collector lookup per environment.
 */
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include <thread>

#include "core/logger.h"
#include "core/settings.h"
#include "platform/launcher_commandline_manager.h"
#include "protocol/launcher_network.h"
#include "protocol/protocol_service_core.h"
#include "protocol/server_addresses.h"
#include "protocol/tests/support/log_capture.h"
#include "protocol/tests/support/test_http_server.h"
#include "protocol/url_mirror_data_map.h"

namespace ZELK::Protocol {
namespace {

using ProtocolTest::RecordedRequest;
using ProtocolTest::Reply;
using ProtocolTest::TestHttpServer;

// The acceptor binds a free loopback port and closes when it goes out of scope, so nothing listens
// on the returned port and connections to it are refused.
uint16_t closedPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// Points every base address at one local server for the test's life.
class LocalAddresses {
public:
    // The same base goes to the web override and to the log and analytics collectors of all four
    // environment names, installed process-wide with replace().
    explicit LocalAddresses(const std::string& base) {
        ServerAddresses a;
        a.webBaseOverride = base;
        for (const char* env : {"dev", "test", "sandbox", "live"}) {
            a.logCollectors[env] = base;
            a.analyticsCollectors[env] = base;
        }
        ServerAddresses::replace(a);
    }
    // Restores the default addresses, so a test's servers do not leak into later tests.
    ~LocalAddresses() { ServerAddresses::reset(); }
};

// Captures the debug-output log lines (standard error) while it lives.
class DebugLogCapture {
public:
    // Turns the core log on before capturing, so its lines go to standard error while the capture
    // runs.
    DebugLogCapture() {
        Core::Logger::LogSetting::setUseZelkCoreLog(true);
        ::testing::internal::CaptureStderr();
    }
    // Call once; a second call would read a capture that is no longer running, which is why the
    // destructor checks done_.
    std::string finish() {
        std::string text = ::testing::internal::GetCapturedStderr();
        Core::Logger::LogSetting::setUseZelkCoreLog(false);
        done_ = true;
        return text;
    }
    ~DebugLogCapture() {
        if (!done_) finish();
    }

private:
    bool done_ = false;
};

std::string language() { return Core::LauncherCommandlineManager::getInstance().getLanguage(); }

struct OperationCase {
    const char* name;
    std::function<bool(Service::LauncherNetwork&)> call;  // returns isSuccess of the response
    std::string path;
    std::string okBody;
};

// setClientIP sets one address per request class, so the ip segment of each path is known: (10u <<
// 24) | 1 = 10 * 16777216 + 1 = 167772161.
std::vector<OperationCase> operations() {
    // Fixed client addresses per class, so paths are known.
    LauncherVersion{}.setClientIP((10u << 24) | 1);
    LauncherUpdateNotice("").setClientIP(2);
    LauncherFileInfo{}.setClientIP(3);
    LauncherGameVersion{}.setClientIP(4);
    LauncherGameInfo{}.setClientIP(5);
    LauncherGamePatchInfo{}.setClientIP(6);
    // The command-line language goes into three of the paths.
    const std::string lang = language();
    return {
        {"command line", [](auto& n) { return n.requestLauncherCommandLine("77", "ignored")->getResponse()->isSuccess(); },
         "/launcher/info/77/" + lang, R"({"commandline":"zelklauncher:?app_id=77"})"},
        {"version", [](auto& n) { return n.requestLauncherVersion()->getResponse()->isSuccess(); },
         "/versions/platform/W/available/ip/167772161", R"([{"version":"1.0.2"}])"},
        {"notice", [](auto& n) { return n.requestLauncherUpdateNotice("1.0.2")->getResponse()->isSuccess(); },
         "/launcher/release/" + lang + "/1.0.2/2", R"({"title":"t","contents":"c","version":"1.0.2","language":"en"})"},
        {"file list", [](auto& n) { return n.requestFileInfo("1.0.2")->getResponse()->isSuccess(); },
         "/versions/1.0.2/platform/W/ip/3", R"({"files":[]})"},
        {"game versions", [](auto& n) { return n.requestGameVersion("77")->getResponse()->isSuccess(); },
         "/apps/77/versions/platform/W/available/ip/4", R"([{"version":"2.0","release":1}])"},
        {"game files", [](auto& n) { return n.requestGameInfo("77", "2.0")->getResponse()->isSuccess(); },
         "/apps/77/versions/2.0/platform/W/ip/5", R"({"files":[]})"},
        {"game patch", [](auto& n) { return n.requestGamePatchInfo("77", "1.0", "2.0")->getResponse()->isSuccess(); },
         "/apps/77/versions/1.0/to/2.0/platform/W/ip/6", R"({"files":[]})"},
        {"promotion", [](auto& n) { return n.requestGamePromotion("77")->getResponse()->isSuccess(); },
         "/launcher/image/77/" + lang, R"({"imagelist":[]})"},
    };
}

TEST(LauncherNetworkRequests, EachRequestGetsItsPathAndAnswerShapes) {
    for (const OperationCase& op : operations()) {
        Reply reply = Reply::json(200, op.okBody);
        // The reply is captured by reference, so reassigning it below changes later answers
        // without starting a new server.
        TestHttpServer server([&](const RecordedRequest&) { return reply; });
        LocalAddresses addresses(server.baseUrl());
        Service::LauncherNetwork network;

        // The first call gets the success body; exactly one request must reach the server.
        EXPECT_TRUE(op.call(network)) << op.name;
        ASSERT_EQ(server.requests().size(), 1u) << op.name;
        RecordedRequest seen = server.requests()[0];
        EXPECT_EQ(seen.method, "GET") << op.name;
        EXPECT_EQ(seen.target, op.path) << op.name;
        EXPECT_EQ(seen.body, "") << op.name;

        // Failure statuses come back as unsuccessful responses.
        for (Reply failure : {Reply::json(404, R"({"error":{"code":3}})"), Reply::text(500, "<html>down</html>"),
                              Reply::json(400, R"({"message":"no code"})")}) {
            // A 404 with a JSON error, a 500 HTML page and a 400 without a code all give an
            // unsuccessful response, not an exception.
            reply = failure;
            EXPECT_FALSE(op.call(network)) << op.name << " " << failure.status;
        }
        // An unreadable success answer is an exception.
        reply = Reply::text(200, "<html>");
        // A 200 whose body is not valid JSON throws.
        EXPECT_ANY_THROW(op.call(network)) << op.name;
    }
}

TEST(LauncherNetworkRequests, ResponsesCarryTheParsedFields) {
    // Routes by path prefix; every other request, the game info call included, gets the file list.
    TestHttpServer server([](const RecordedRequest& r) {
        if (r.target.rfind("/launcher/info/", 0) == 0) return Reply::json(200, R"({"commandline":"cl"})");
        if (r.target.rfind("/versions/platform/", 0) == 0) return Reply::json(200, R"({"x":{"version":"9.9"}})");
        return Reply::json(200, R"({"files":[{"path":"p","fileHash":"h","fileSize":12,"downloadUrl":"u"}]})");
    });
    LocalAddresses addresses(server.baseUrl());
    Service::LauncherNetwork network;
    EXPECT_EQ(network.requestLauncherCommandLine("1", "en")->getResponse()->getCommandLine(), "cl");
    // The version is found even inside an object keyed "x" rather than an array.
    EXPECT_EQ(network.requestLauncherVersion()->getResponse()->getVersion(), "9.9");
    auto files = network.requestFileInfo("9.9")->getResponse()->getFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].fileSize, 12u);
    auto status = network.requestGameInfo("1", "2")->getResponse();
    EXPECT_EQ(status->getStatusCode(), 200);
}

TEST(LauncherNetworkRequests, MissingPathValuesAreRefused) {
    LauncherGameInfo info;
    // Too few values throw out_of_range, but the values given are stored first, leaving the second
    // path slot empty.
    EXPECT_THROW(info.setParameters({"app"}), std::out_of_range);
    EXPECT_EQ(info.getPath().rfind("/apps/app/versions//platform/", 0), 0u);  // the app id was stored first
    LauncherCommandLine commandLine;
    try {
        commandLine.setParameters({"only one"});
        FAIL();
    } catch (const std::out_of_range& e) {
        // The exception text is asserted exactly.
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
    LauncherGamePatchInfo patch;
    EXPECT_THROW(patch.setParameters({"a", "b"}), std::out_of_range);
    LauncherVersion version;
    // LauncherVersion takes no path values, so an empty list is accepted.
    EXPECT_NO_THROW(version.setParameters({}));
}

TEST(LauncherNetworkRequests, ClientAddressIsFilledOncePerClass) {
    // Neither class's address is set elsewhere: both start empty here.
    const std::string local = localClientAddressText();
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // Eight threads read the unset address at once; each must see the same fallback text.
        threads.emplace_back([&seen, i] { seen[i] = LauncherCommandLine{}.getClientIP(); });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& text : seen) EXPECT_EQ(text, local);

    LauncherCommandLine{}.setClientIP(42);
    EXPECT_EQ(LauncherCommandLine{}.getClientIP(), "42");
    // Setting one class's address leaves other classes on their own value.
    EXPECT_EQ(LauncherGamePromotion("1").getClientIP(), local);  // another class keeps its own
}

TEST(LauncherNetworkRequests, TransportFailureWithoutMirrorIsRethrown) {
    TestHttpServer dummy([](const RecordedRequest&) { return Reply::json(200, "{}"); });
    // No mirror entry matches this address, so the transport failure is not resent.
    LocalAddresses addresses("http://127.0.0.1:" + std::to_string(closedPort()));
    ProtocolServiceCore<LauncherVersion> core;
    try {
        core.request();
        FAIL() << "no exception";
    } catch (const Core::HTTPClientException& e) {
        // The failure comes back from request() as HTTPClientException with code 6, the same code
        // the cancel test sees.
        EXPECT_EQ(e.getErrorCode(), 6);
    }
    // No response is stored after a failed transport.
    EXPECT_EQ(core.getProtocolRequest()->getResponse(), nullptr);
}

TEST(LauncherNetworkRequests, StatusLinesOfTheRequestCore) {
    struct Case {
        int status;
        std::vector<std::string> lines;
    };
    // 200 logs no "[SDK]" line; 404 logs the generic status line; 408 and 504 share the timeout
    // line; each is followed by the code on a line of its own.
    for (const Case& c : std::vector<Case>{
             {200, {}},
             {404, {"[SDK] Core::HTTPStatus ", "404"}},
             {504, {"[SDK] Core::HTTPStatus::RequestTimeout or Core::HTTPStatus::GatewayTimeout", "504"}},
             {408, {"[SDK] Core::HTTPStatus::RequestTimeout or Core::HTTPStatus::GatewayTimeout", "408"}},
         }) {
        TestHttpServer server([&](const RecordedRequest&) { return Reply::json(c.status, "{}"); });
        LocalAddresses addresses(server.baseUrl());
        DebugLogCapture capture;
        ProtocolServiceCore<LauncherVersion>().request();
        std::string text = capture.finish();
        // The request URL is logged on the line after "<<request>>".
        EXPECT_NE(text.find("<<request>>\n" + server.baseUrl() + "/versions/platform/W/"), std::string::npos);
        for (const std::string& line : c.lines) EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;
        if (c.lines.empty()) {
            EXPECT_EQ(text.find("[SDK]"), std::string::npos);
        }
    }
}

// A provision call as the SDK's other requests make it.
class ProvisionRequest : public ProtocolJsonRequest {
public:
    static inline std::string url;
    Core::URL getUrl() const override { return Core::URL(url); }
    Core::HTTPMethod getMethod() const override { return Core::HTTPMethod::Post; }
    std::string getBody() const override { return text_; }
    Core::HTTPHeader getHeader() const override {
        Core::HTTPHeader h;
        h.setValue("X-Trace", "t1");
        return h;
    }
    std::string getCISubKey() const override { return ""; }
    bool useCI() const override { return false; }
    void setHeader(const std::string&, const std::string&) override {}
    std::vector<std::string> requiredParams() const override { return {}; }
    // Keeps the response so the test can read the status and body after request().
    void onResponse(std::shared_ptr<Core::IHTTPResponse> response) override { this->response = response; }
    std::shared_ptr<Core::IHTTPResponse> response;
};

// Saves the current mirror table, installs the given one and puts the saved one back on
// destruction.
class MirrorTable {
public:
    using Table = std::unordered_map<std::string, std::string>;
    explicit MirrorTable(const Table& table) : saved_(URLMirrorDataMap::getMirrorServer()) {
        URLMirrorDataMap::storeMirrorServer(table);
    }
    ~MirrorTable() { URLMirrorDataMap::storeMirrorServer(saved_); }

private:
    Table saved_;
};

TEST(MirrorResend, FailedProvisionCallGoesOnceToTheMirror) {
    TestHttpServer mirror([](const RecordedRequest&) { return Reply::json(503, R"({"mirror":true})"); });
    const std::string path = "/provision/get-agreement";
    // The key is host and path without a port, so it matches the primary whatever port it listens
    // on; the value names the mirror's port.
    MirrorTable table(MirrorTable::Table{{"127.0.0.1" + path, "127.0.0.1:" + std::to_string(mirror.port()) + path}});

    struct Case {
        const char* name;
        std::function<Reply(const RecordedRequest&)> primary;  // null: nothing listens
    };
    // Both an error status and a connection refused on the primary must end in one resend to the
    // mirror, whose 503 answer becomes the response.
    for (const Case& c : std::vector<Case>{
             {"error status", [](const RecordedRequest&) { return Reply::json(500, "{}"); }},
             {"transport failure", nullptr},
         }) {
        std::unique_ptr<TestHttpServer> primary;
        // With no primary handler the address keeps a closed port, giving the transport-failure
        // case.
        std::string base = "http://127.0.0.1:" + std::to_string(closedPort());
        if (c.primary) {
            primary = std::make_unique<TestHttpServer>(c.primary);
            base = primary->baseUrl();
        }
        // Counted before each case, so each case must add exactly one mirror request.
        size_t before = mirror.requests().size();
        // The query and fragment on the address test what the resend keeps: the mirror sees only
        // the parameters set below.
        ProvisionRequest::url = base + path + "?q=1#frag";
        ProtocolServiceCore<ProvisionRequest> core;
        core.getProtocolRequest()->setBodyValue("k", std::string("v"));
        core.getProtocolRequest()->setUrlParam({{"p", "2"}, {"q", "9"}});
        core.request();

        auto response = core.getProtocolRequest()->response;
        ASSERT_NE(response, nullptr) << c.name;
        EXPECT_EQ(response->getHTTPStatus().getCode(), 503) << c.name;
        EXPECT_EQ(response->getBody(), R"({"mirror":true})");
        auto seen = mirror.requests();
        ASSERT_EQ(seen.size(), before + 1) << c.name;
        EXPECT_EQ(seen.back().method, "POST");
        // Port, query and fragment of the first address dropped; the parameters added again.
        EXPECT_EQ(seen.back().target, path + "?p=2&q=9");
        EXPECT_EQ(seen.back().body, R"({"k":"v"})");
        EXPECT_EQ(seen.back().header("x-trace"), "t1");
        if (primary) {
            ASSERT_EQ(primary->requests().size(), 1u);
            EXPECT_EQ(primary->requests()[0].target, path + "?p=2&q=1");  // the address's own q wins
        }
    }
}

// The listed path succeeds on the primary and the unlisted one fails with 500 but has no table
// entry, so neither is resent and the mirror stays untouched.
TEST(MirrorResend, SuccessAndUnlistedAddressesAreNotResent) {
    TestHttpServer mirror([](const RecordedRequest&) { return Reply::json(200, "{}"); });
    TestHttpServer primary([](const RecordedRequest& r) {
        return r.target.rfind("/provision/get-agreement", 0) == 0 ? Reply::json(200, "{}") : Reply::json(500, "{}");
    });
    MirrorTable table(MirrorTable::Table{{"127.0.0.1/provision/get-agreement",
                        "127.0.0.1:" + std::to_string(mirror.port()) + "/provision/get-agreement"}});
    for (const char* path : {"/provision/get-agreement", "/provision/unlisted"}) {
        ProvisionRequest::url = primary.baseUrl() + path;
        ProtocolServiceCore<ProvisionRequest> core;
        core.request();
        EXPECT_NE(core.getProtocolRequest()->response, nullptr);
    }
    EXPECT_TRUE(mirror.requests().empty());
}

TEST(MirrorResend, TableHoldsTheProvisionEntriesAndCanBeReplaced) {
    // The table built into the program has 14 entries; each key and its value share the same path
    // after the first '/', all under /provision/.
    auto table = URLMirrorDataMap::getMirrorServer();
    EXPECT_EQ(table.size(), 14u);
    for (const auto& [key, value] : table) {
        std::string keyPath = key.substr(key.find('/'));
        EXPECT_EQ(keyPath, value.substr(value.find('/'))) << key;
        EXPECT_EQ(keyPath.rfind("/provision/", 0), 0u);
    }
    {
        // Inside this scope the table holds only the one replacement entry; afterwards it must
        // equal the built-in table again.
        MirrorTable replaced(MirrorTable::Table{{"a/b", "c/b"}});
        EXPECT_EQ(URLMirrorDataMap::getMirrorServer().size(), 1u);
    }
    EXPECT_EQ(URLMirrorDataMap::getMirrorServer(), table);
}

TEST(StatusPosts, BodiesAsTheServerRecordsThem) {
    TestHttpServer server([](const RecordedRequest&) { return Reply::json(200, "{}"); });
    LocalAddresses addresses(server.baseUrl());
    Service::LauncherNetwork network;

    // The integers map to the body as type 1, logType 2, startPoint 5 and status 0; the non-ASCII
    // detail bytes go into the body unescaped.
    auto status = network.requestLauncherStatusInfo(1, 2, 5, "77", "1.0.2", "L", "de-DE", "6.1", 0, "d\xC3\xA9tail");
    EXPECT_TRUE(status->getResponse()->isSuccess());
    auto analytics1 = network.requestLauncherStatusInfoForAnalytics("VKR", "77", "2026-01-01 00:00:00", "GMT+01:00",
                                                                    "100-102-404", "L", "6.1", "de", "16 GB", {});
    network.requestLauncherStatusInfoForAnalytics("VKR", "77", "t", "z", "e", "L", "6.1", "de", "8 GB",
                                                  {"gpu a", "gpu b"});

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/log/download");
    // Keys come out in alphabetical order.
    EXPECT_EQ(seen[0].body,
              "{\"appid\":\"77\",\"logType\":2,\"os\":\"L\",\"osLocale\":\"de-DE\",\"osVersion\":\"6.1\","
              "\"startPoint\":5,\"status\":0,\"statusDetail\":\"d\xC3\xA9tail\",\"type\":1,\"version\":\"1.0.2\"}");
    EXPECT_EQ(seen[0].header("content-type"), "application/json;charset=utf-8");
    // Content-Length counts bytes, so the two-byte character in the detail counts twice.
    EXPECT_EQ(seen[0].header("content-length"), std::to_string(seen[0].body.size()));

    // Analytics posts go to /v1/recv.
    EXPECT_EQ(seen[1].target, "/v1/recv");
    nlohmann::json first = nlohmann::json::parse(seen[1].body);
    nlohmann::json second = nlohmann::json::parse(seen[2].body);
    std::vector<std::string> keys;
    for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
    // The parsed keys are in alphabetical order; the next check shows the raw text is ordered the
    // same way.
    EXPECT_EQ(keys, (std::vector<std::string>{"appid", "category", "dateTime", "errorCode", "extraLogBody", "guid",
                                              "os", "osLanguage", "osVer", "timeZone"}));
    EXPECT_LT(seen[1].body.find("\"appid\""), seen[1].body.find("\"category\""));  // ascending in the text too
    EXPECT_EQ(first["category"], "VKR");
    // extraLogBody holds the GPU list and memory; an empty list still appears as [].
    EXPECT_EQ(first["extraLogBody"], nlohmann::json::parse(R"({"gpuModel":[],"memory":"16 GB"})"));
    EXPECT_EQ(second["extraLogBody"]["gpuModel"], nlohmann::json::parse(R"(["gpu a","gpu b"])"));
    std::string guid = first["guid"];
    EXPECT_EQ(guid.size(), 32u);
    // The guid is 32 upper-case hex digits and differs between posts.
    EXPECT_EQ(guid.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(first["guid"], second["guid"]);
    EXPECT_NE(analytics1->getResponse(), nullptr);
}

TEST(StatusPosts, CollectorPerEnvironment) {
    // The settings text overrides the sandbox log collector and the web base URL.
    ServerAddresses a = ServerAddresses::fromSettings(Core::Settings::fromJsonText(
        R"({"protocol":{"logCollector":{"sandbox":"https://sb-log.local"},"webBaseUrl":"https://127.0.0.1:9"}})"));
    EXPECT_EQ(a.logCollectorBase("sandbox"), "https://sb-log.local");
    EXPECT_EQ(a.webBaseUrl(), "https://127.0.0.1:9");
    struct Case {
        const char* envi;
        const char* lookedUp;
    };
    // Lookup matches only the exact lowercase names; empty, "SANDBOX" and "prod" fall back to
    // live.
    for (const Case& c : std::vector<Case>{{"", "live"}, {"dev", "dev"}, {"test", "test"}, {"sandbox", "sandbox"},
                                           {"SANDBOX", "live"}, {"prod", "live"}}) {
        EXPECT_EQ(a.analyticsCollectorBase(c.envi), a.analyticsCollectors.at(c.lookedUp)) << c.envi;
        // The sandbox log collector is left out here because the settings text set it above.
        if (std::string(c.envi) != "sandbox") {
            EXPECT_EQ(a.logCollectorBase(c.envi), a.logCollectors.at(c.lookedUp)) << c.envi;
        }
    }
    // For the default environment the log and analytics collectors have different bases.
    EXPECT_NE(a.logCollectorBase(""), a.analyticsCollectorBase(""));
}

}  // namespace
}  // namespace ZELK::Protocol
