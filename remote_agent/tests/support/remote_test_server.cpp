/*
 * Prepares TLS material and devservers for the remote-agent tests. One test CA and server
 * certificate are made per process, and ZELK_SETTINGS is pointed at a settings file naming that
 * CA. A global test environment makes sure this happens before any test reads settings. The file
 * also starts devservers with the shared certificates or another folder's, makes other-host
 * certificates in fresh folders, and gathers the agent's log text.
 */
#include "remote_agent/tests/support/remote_test_server.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "devserver/test_certificates.h"
#include "remote_agent/net_file_logger.h"
#include "testsupport/isolated_env.h"

namespace ZELK::RemoteAgentTest {

namespace fs = std::filesystem;

const SharedTls& sharedTls() {
    // A function-local static is initialised once even when several threads call this, so the
    // certificates and the environment variable are set up a single time.
    static const SharedTls tls = [] {
        const fs::path folder = TestSupport::environment().root() / "shared-tls";
        DevServer::CertificateFiles files = DevServer::makeTestCertificates(folder);
        const fs::path settings = TestSupport::environment().root() / "agent-settings.json";
        TestSupport::writeFile(settings, R"({"http": {"caBundle": ")" + files.caCertificate.string() + R"("}})");
        ::setenv("ZELK_SETTINGS", settings.c_str(), 1);
        return SharedTls{folder, files.caCertificate};
    }();
    return tls;
}

namespace {
// Runs before any test, ahead of the first read of the settings.
class SharedTlsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { sharedTls(); }
};
// The registration runs during static initialisation, and gtest takes ownership of the environment
// object.
[[maybe_unused]] ::testing::Environment* const kSharedTls =
    ::testing::AddGlobalTestEnvironment(new SharedTlsEnvironment);
}  // namespace

std::unique_ptr<DevServer::Testing::DevServerProcess> startDevServer(const fs::path& certDir) {
    DevServer::Testing::DevServerOptions options;
    options.content = DevServer::Testing::demoContentFolder();
    // An empty certDir selects the shared certificates.
    options.extraArguments = {"--cert-dir", (certDir.empty() ? sharedTls().certDir : certDir).string()};
    return std::make_unique<DevServer::Testing::DevServerProcess>(options);
}

fs::path makeOtherHostCertificates() {
    // The counter gives each call its own folder, so certificates from an earlier call are never
    // overwritten.
    static int count = 0;
    const fs::path folder = TestSupport::environment().root() / ("other-host-tls-" + std::to_string(++count));
    DevServer::makeTestCertificates(folder, "DNS:remote.invalid");
    return folder;
}

// Every file in the log folder is concatenated; when the folder is absent the result is "".
std::string agentLogText() {
    const fs::path folder = Core::Logger::FileLogger::defaultFolder();
    if (!fs::exists(folder)) return {};
    std::string all;
    for (const auto& entry : fs::directory_iterator(folder)) all += TestSupport::readFile(entry.path());
    return all;
}

}  // namespace ZELK::RemoteAgentTest
