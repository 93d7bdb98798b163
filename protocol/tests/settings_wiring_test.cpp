// The process's HTTP client and addresses come from settings.json; these
// checks run in a fresh child process so that the settings are read anew.
#include <gtest/gtest.h>

#include <cstdlib>

#include "protocol/http_client.h"
#include "protocol/launcher_network.h"
#include "protocol/tests/support/test_http_server.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Protocol {
namespace {

using ProtocolTest::RecordedRequest;
using ProtocolTest::Reply;
using ProtocolTest::TestHttpServer;

// Runs inside the death-test child and turns the outcome into the exit status. It returns 0 when
// the reply succeeds with version "4.5.6", 1 for any other reply, and 10 plus the error code when
// an HTTPClientException is thrown. For example, error code 6 gives the 16 expected below.
int askForTheLauncherVersion() {
    try {
        auto response = Service::LauncherNetwork().requestLauncherVersion()->getResponse();
        return response->isSuccess() && response->getVersion() == "4.5.6" ? 0 : 1;
    } catch (const Core::HTTPClientException& e) {
        return 10 + e.getErrorCode();
    }
}

TEST(SettingsWiringDeathTest, TheProcessClientTrustsTheConfiguredBundle) {
    // The "threadsafe" style re-executes the test binary for each EXPECT_EXIT instead of forking
    // this process, which already runs server threads. The child runs the test body up to the
    // checked statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestSupport::TempDir dir("settings");
    auto certificates = ProtocolTest::TestCertificates::make((dir / "tls").string());
    // Every request, whatever its path, gets status 200 and a one-element JSON array carrying the
    // version the child checks for.
    TestHttpServer server([](const RecordedRequest&) { return Reply::json(200, R"([{"version":"4.5.6"}])"); },
                          &certificates);

    std::string trusted = (dir / "trusted.json").string();
    // The trusted settings name the test CA file as http.caBundle and point protocol.webBaseUrl at
    // the HTTPS test server.
    TestSupport::writeFile(trusted, R"({"http":{"caBundle":")" + certificates.caFile +
                                        R"("},"protocol":{"webBaseUrl":")" + server.baseUrl() + R"("}})");
    std::string untrusted = (dir / "untrusted.json").string();
    // Same address but no caBundle. The expectation below is that the request then fails with an
    // HTTPClientException of code 6.
    TestSupport::writeFile(untrusted, R"({"protocol":{"webBaseUrl":")" + server.baseUrl() + R"("}})");

    // ZELK_SETTINGS is set before each EXPECT_EXIT so that the child reads the chosen file.
    setenv("ZELK_SETTINGS", trusted.c_str(), 1);
    EXPECT_EXIT(std::exit(askForTheLauncherVersion()), ::testing::ExitedWithCode(0), "");
    setenv("ZELK_SETTINGS", untrusted.c_str(), 1);
    EXPECT_EXIT(std::exit(askForTheLauncherVersion()), ::testing::ExitedWithCode(16), "");
    // Unset so that later tests in this process do not inherit the last settings path.
    unsetenv("ZELK_SETTINGS");
}

}  // namespace
}  // namespace ZELK::Protocol
