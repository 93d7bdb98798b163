#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "devserver/testing/devserver_process.h"

namespace ZELK::RemoteAgentTest {

// One test CA and server certificate per test process, shared by every
// stand-in server the tests start, and a settings file that names that CA as
// the agent's CA bundle ($ZELK_SETTINGS). Made before the first test runs,
// so the process-wide clients read it.
struct SharedTls {
    std::filesystem::path certDir;
    std::filesystem::path caFile;
};
const SharedTls& sharedTls();

// A devserver on free ports of 127.0.0.1 serving with the shared
// certificates (or those in `certDir`).
std::unique_ptr<DevServer::Testing::DevServerProcess> startDevServer(const std::filesystem::path& certDir = {});

// Certificates for another host only ("DNS:remote.invalid"), signed by a CA
// of their own, in a fresh folder.
std::filesystem::path makeOtherHostCertificates();

// The agent's daily log file of today, "" when none was written.
std::string agentLogText();

}  // namespace ZELK::RemoteAgentTest
