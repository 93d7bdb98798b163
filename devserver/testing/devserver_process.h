#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ZELK::DevServer::Testing {

struct DevServerOptions {
    std::filesystem::path content;           // content folder (catalog.json); required
    std::string faultsJson;                  // faults in force at start, e.g. R"([{"path":"/x","mode":"404"}])"
    std::vector<std::string> extraArguments; // passed to the server as they are
    std::filesystem::path program;           // default: "devserver" beside the running program
};

// The demo content folder the build makes (<build>/devserver-demo-content):
// app "1001" in versions 1.0.0, 1.0.1 and 1.0.2, launcher versions 0.9.0.0 and
// the build's own (the built programs under the version they report). Throws std::runtime_error when it has not been built.
std::filesystem::path demoContentFolder();

// One entry of the server's request log.
struct LoggedRequest {
    long long seq = 0;
    std::string listener;  // "main", "mirror" or "http"
    std::string method;
    std::string target;    // path and query as sent
    std::string path;
    std::string range;     // the Range header, empty when none
    std::string body;
    std::string fault;     // the fault mode applied, empty when none
};

// Runs bin/devserver as a child process on free ports of 127.0.0.1 for one
// test: the constructor waits until the server listens (or throws
// std::runtime_error when it cannot start), the destructor ends it.
// Not thread-safe; use from the test's thread.
class DevServerProcess {
public:
    explicit DevServerProcess(DevServerOptions options);
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    int pid() const { return pid_; }
    unsigned short port() const { return mainPort_; }
    unsigned short mirrorPort() const { return mirrorPort_; }
    unsigned short httpPort() const { return httpPort_; }
    unsigned short controlPort() const { return controlPort_; }

    std::string baseUrl() const;        // "https://127.0.0.1:<port>": launcher API, files, collectors
    std::string mirrorBaseUrl() const;  // "https://127.0.0.1:<mirror port>": the provision mirror host
    std::string plainBaseUrl() const;   // "http://127.0.0.1:<http port>": the same routes without TLS
    std::string controlUrl() const;     // "http://127.0.0.1:<control port>"
    std::filesystem::path caFile() const { return caFile_; }
    std::filesystem::path requestLogFile() const { return requestLog_; }
    std::filesystem::path stateDir() const { return stateDir_; }

    // Makes the browser engine of programs run with HOME=`home` trust this
    // server's authority the way a user trusts a local CA: an NSS database at
    // home/.pki/nssdb holds it as an issuer of server certificates (certutil,
    // from libnss3-tools). Nothing else changes: the engine keeps verifying
    // every certificate. Throws std::runtime_error when certutil fails.
    void trustInBrowserEngine(const std::filesystem::path& home) const;

    std::vector<LoggedRequest> requests() const;
    void clearRequests();
    // Fault lists in the server's JSON form (see devserver/fault_plan.h).
    void setFaults(const std::string& json);
    void addFaults(const std::string& json);
    void clearFaults();

    // One call of the control endpoint (see devserver/README.md); returns the
    // answer's body, throws std::runtime_error unless the status is 200.
    std::string control(const std::string& method, const std::string& path, const std::string& body) const;

private:
    void stop();

    int pid_ = -1;
    std::filesystem::path stateDir_;
    std::filesystem::path caFile_;
    std::filesystem::path requestLog_;
    unsigned short mainPort_ = 0, mirrorPort_ = 0, httpPort_ = 0, controlPort_ = 0;
};

}  // namespace ZELK::DevServer::Testing
