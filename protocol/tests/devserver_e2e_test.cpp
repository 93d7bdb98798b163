// End-to-end checks against the project's stand-in server (a child process).
#include <gtest/gtest.h>

#include "core/sha1.h"
#include "devserver/testing/devserver_process.h"
#include "protocol/http_client.h"
#include "protocol/http_file_download.h"
#include "protocol/launcher_network.h"
#include "protocol/protocol_response.h"
#include "protocol/server_addresses.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Protocol {
namespace {

using DevServer::Testing::DevServerOptions;
using DevServer::Testing::DevServerProcess;

// Each test starts its own server process and routes the web base and the log and analytics
// collectors of all four environments to it.
class DevServerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Serves the demo content folder, with the other options left empty.
        server_ = std::make_unique<DevServerProcess>(DevServerOptions{DevServer::Testing::demoContentFolder(), "", {}, {}});
        ServerAddresses a;
        a.webBaseOverride = server_->plainBaseUrl();
        for (const char* env : {"dev", "test", "sandbox", "live"}) {
            a.logCollectors[env] = server_->plainBaseUrl();
            a.analyticsCollectors[env] = server_->plainBaseUrl();
        }
        // replace is static, so the addresses outlive this fixture until reset in TearDown.
        // Without that reset, later tests in the same run would still point at this server's
        // address after its process is gone.
        ServerAddresses::replace(a);
    }
    void TearDown() override { ServerAddresses::reset(); }

    std::unique_ptr<DevServerProcess> server_;
};

TEST_F(DevServerEndToEnd, GameFilesListedAndDownloadedMatchTheirHashes) {
    Service::LauncherNetwork network;
    // Asks for the versions of game "1001" and takes the last listed release, which the next call
    // then describes.
    auto versions = network.requestGameVersion("1001")->getResponse();
    ASSERT_TRUE(versions->isSuccess());
    ASSERT_FALSE(versions->getReleaseVersionList().empty());
    std::string latest = versions->getReleaseVersionList().back();

    auto info = network.requestGameInfo("1001", latest)->getResponse();
    ASSERT_TRUE(info->isSuccess());
    ASSERT_FALSE(info->getFiles().empty());
    // Only the first file of that release is used; its fileHash is the SHA-1 each download is
    // checked against.
    LauncherFileItem file = info->getFiles().front();

    TestSupport::TempDir dir("e2e");
    std::string target = (dir / "file.bin").string();
    // Start from a partial copy: the rest comes by a range request.
    {
        // With false the download starts from nothing. The inner scope destroys this downloader
        // before the file is rewritten below.
        Core::HTTPFileDownload whole(Core::URL(file.downloadUrl), target, false);
        ASSERT_EQ(whole.start().get(), Core::HTTPFileDownload::kSucceeded);
    }
    ASSERT_EQ(Core::SHA1::fromFile(target), file.fileHash);
    std::string bytes = TestSupport::readFile(target);
    // Keeps the first half. For a 10-byte file, 5 bytes stay, and the resumed download must fetch
    // bytes 5 to 9.
    TestSupport::writeFile(target, bytes.substr(0, bytes.size() / 2));
    // Cleared so that only the resumed download's requests are checked for a Range header.
    server_->clearRequests();
    Core::HTTPFileDownload resumed(Core::URL(file.downloadUrl), target, true);
    ASSERT_EQ(resumed.start().get(), Core::HTTPFileDownload::kSucceeded);
    EXPECT_EQ(Core::SHA1::fromFile(target), file.fileHash);
    bool ranged = false;
    for (const auto& r : server_->requests()) ranged = ranged || !r.range.empty();
    // A one-byte file halves to zero bytes, leaving nothing to resume from, so then no ranged
    // request is expected.
    EXPECT_EQ(ranged, bytes.size() / 2 > 0);

    // A 404 from the server leaves the file as it is.
    server_->setFaults(R"([{"path":"/files/*","mode":"404"}])");
    Core::HTTPFileDownload failing(Core::URL(file.downloadUrl), target, true);
    EXPECT_EQ(failing.start().get(), Core::HTTPFileDownload::kHttpFailed);
    // The file already held its full content, and the failed download left it untouched, so the
    // hash still matches.
    EXPECT_EQ(Core::SHA1::fromFile(target), file.fileHash);
}

TEST_F(DevServerEndToEnd, LauncherQuestionsAndStatusReport) {
    Service::LauncherNetwork network;
    auto version = network.requestLauncherVersion()->getResponse();
    ASSERT_TRUE(version->isSuccess());
    EXPECT_FALSE(version->getVersion().empty());
    auto files = network.requestFileInfo(version->getVersion())->getResponse();
    EXPECT_TRUE(files->isSuccess());
    EXPECT_FALSE(files->getFiles().empty());

    server_->clearRequests();
    // Sends a status report with these sample values. The last argument is the status detail that
    // must appear in the posted JSON body.
    auto status = network.requestLauncherStatusInfo(1, 2, 5, "1001", "1.0.1", "L", "en-US", "6.1", 0, "ok");
    EXPECT_TRUE(status->getResponse()->isSuccess());
    auto requests = server_->requests();
    ASSERT_FALSE(requests.empty());
    // The last recorded request is the report, posted to the log collector path that the fixture
    // routed to this server.
    EXPECT_EQ(requests.back().path, "/log/download");
    EXPECT_NE(requests.back().body.find("\"statusDetail\":\"ok\""), std::string::npos);
}

TEST_F(DevServerEndToEnd, EncryptedAnswersOfTheServerOpenWithTheDecoder) {
    Core::HTTPClientSettings settings;
    // TLS is checked against the server's own CA file, not the system bundle.
    settings.caBundle = server_->caFile().string();
    Core::HTTPClient client(settings);
    auto request = std::make_shared<Core::HTTPRequest>();
    request->setURL(Core::URL(server_->baseUrl() + "/versions/platform/W/available/ip/1"));

    // This fault makes the server seal answers under /versions/, and the ISCRYPT header marks them
    // as sealed.
    server_->setFaults(R"([{"path":"/versions/*","mode":"encrypt"}])");
    auto sealed = client.request(request);  // over TLS, verified against the server's CA
    EXPECT_EQ(sealed->getHeader().getValue("ISCRYPT"), "1");
    Core::ZELKJson opened = DefaultResponseJsonParser(Core::HTTPResponse(*sealed));
    // A non-null result means the parser opened the sealed body.
    EXPECT_FALSE(opened.isNull());

    server_->setFaults(R"([{"path":"/versions/*","mode":"encrypt","wrongSignature":true}])");
    // With a wrong signature the parser returns a null document rather than throwing.
    EXPECT_TRUE(DefaultResponseJsonParser(Core::HTTPResponse(*client.request(request))).isNull());
}

}  // namespace
}  // namespace ZELK::Protocol
