/*
 * Starts a devserver child process for a test in a fresh temporary state folder, waits until it
 * has written its port file, and keeps the ports and CA path it reports. Control requests go over
 * plain HTTP to the control listener through libcurl, and any status but 200 throws. Destruction
 * stops the child (SIGTERM, then SIGKILL) and removes the state folder. The constructor throws
 * when the program cannot start, exits early or does not listen within 60 seconds.
 */
#include "devserver/testing/devserver_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn, so each child inherits this process's environment.
extern char** environ;

namespace ZELK::DevServer::Testing {

namespace fs = std::filesystem;

namespace {

fs::path makeStateDir() {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and non-empty; otherwise /tmp.
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "devserver-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern.
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    return fs::path(buf.data());
}

fs::path besideSelf(const std::string& name) {
    std::error_code ec;
    // Relies on Linux's /proc/self/exe; the name is resolved in the running test program's folder.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find the running program's folder");
    return self.parent_path() / name;
}

// Runs a program found on PATH with its output discarded; throws unless it
// ends with status 0.
void runQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout is discarded; stderr stays inherited, so the tool's error text still shows.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(err));
    int status = 0;
    // Retried when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // status is the raw wait status, not the exit code; the message uses args[1], so callers pass
    // at least two arguments.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " " + args[1] + " failed (status " + std::to_string(status) + ")");
    }
}

size_t collect(char* data, size_t size, size_t count, void* user) {
    // libcurl may call this several times per answer; returning the full byte count keeps the
    // transfer going, since a shorter count aborts it.
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

fs::path demoContentFolder() {
    // One level above the test program's folder: for /x/build/bin/test this is
    // /x/build/devserver-demo-content.
    const fs::path folder = besideSelf("devserver").parent_path().parent_path() / "devserver-demo-content";
    if (!fs::exists(folder / "catalog.json")) throw std::runtime_error("no demo content at " + folder.string());
    return folder;
}

DevServerProcess::DevServerProcess(DevServerOptions options) {
    stateDir_ = makeStateDir();
    const fs::path portFile = stateDir_ / "ports.json";
    requestLog_ = stateDir_ / "requests.jsonl";
    // Without options.program, the devserver beside the test program is used; posix_spawn below
    // does not search PATH, so this must be a path. "--exit-with-parent" gets this process's id.
    std::vector<std::string> args = {options.program.empty() ? besideSelf("devserver").string()
                                                             : options.program.string(),
                                     "--content", options.content.string(), "--port-file", portFile.string(),
                                     "--state-dir", stateDir_.string(), "--request-log", requestLog_.string(),
                                     "--exit-with-parent", std::to_string(::getpid())};
    if (!options.faultsJson.empty()) {
        std::ofstream(stateDir_ / "faults.json") << options.faultsJson;
        args.insert(args.end(), {"--faults", (stateDir_ / "faults.json").string()});
    }
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    std::vector<char*> argv;
    // argv points into args, so args must outlive posix_spawn; data() gives a non-const char*
    // since C++17.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (int err = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ); err != 0) {
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(err));
    }
    pid_ = pid;

    // The server writes the port file (by rename) only once every port listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(portFile)) {
        int status = 0;
        // A child that has already exited is reaped here and pid_ is cleared, so stop() will not
        // signal a reused id.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("devserver exited before listening (status " + std::to_string(status) + ")");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // Called directly because a throwing constructor runs no destructor.
            stop();
            throw std::runtime_error("devserver did not start listening within 60 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(portFile);
    // A missing key makes at() throw nlohmann::json::out_of_range.
    auto info = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    mainPort_ = info.at("main").get<unsigned short>();
    mirrorPort_ = info.at("mirror").get<unsigned short>();
    httpPort_ = info.at("http").get<unsigned short>();
    controlPort_ = info.at("control").get<unsigned short>();
    caFile_ = info.at("ca").get<std::string>();
}

DevServerProcess::~DevServerProcess() {
    stop();
    std::error_code ec;
    fs::remove_all(stateDir_, ec);
}

void DevServerProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Up to 500 polls 10 ms apart, about 5 seconds, before SIGKILL.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Cleared so that later calls, including the destructor's, return at once.
    pid_ = -1;
}

std::string DevServerProcess::baseUrl() const { return "https://127.0.0.1:" + std::to_string(mainPort_); }
std::string DevServerProcess::mirrorBaseUrl() const { return "https://127.0.0.1:" + std::to_string(mirrorPort_); }
std::string DevServerProcess::plainBaseUrl() const { return "http://127.0.0.1:" + std::to_string(httpPort_); }
std::string DevServerProcess::controlUrl() const { return "http://127.0.0.1:" + std::to_string(controlPort_); }

std::string DevServerProcess::control(const std::string& method, const std::string& path,
                                      const std::string& body) const {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) throw std::runtime_error("curl_easy_init failed");
    std::string url = controlUrl() + path, answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // CURLOPT_CUSTOMREQUEST sets the verb even when POSTFIELDS would make the request a POST.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // An empty body sends none; body must stay alive until curl_easy_perform, since libcurl does
    // not copy POSTFIELDS.
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) throw std::runtime_error(method + " " + url + ": " + curl_easy_strerror(rc));
    // Any status other than 200, including 204, throws, with the answer text in the message.
    if (status != 200) throw std::runtime_error(method + " " + url + ": status " + std::to_string(status) + " " + answer);
    return answer;
}

void DevServerProcess::trustInBrowserEngine(const fs::path& home) const {
    const fs::path database = home / ".pki" / "nssdb";
    fs::create_directories(database);
    const std::string where = "sql:" + database.string();
    // A new NSS database with an empty password is made only when cert9.db is missing, so an
    // existing one is reused; the CA is then added with trust "C,,", a trusted CA for TLS servers.
    if (!fs::exists(database / "cert9.db")) runQuietly({"certutil", "-N", "--empty-password", "-d", where});
    // One nickname per server: each start makes an authority of its own.
    runQuietly({"certutil", "-A", "-d", where, "-n", "zelk devserver " + std::to_string(pid_), "-t", "C,,", "-i",
                caFile_.string()});
}

std::vector<LoggedRequest> DevServerProcess::requests() const {
    std::vector<LoggedRequest> out;
    // Each entry must have all eight fields; at() throws when one is missing.
    for (const auto& j : nlohmann::json::parse(control("GET", "/requests", ""))) {
        out.push_back(LoggedRequest{j.at("seq").get<long long>(), j.at("listener"), j.at("method"), j.at("target"),
                                    j.at("path"), j.at("range"), j.at("body"), j.at("fault")});
    }
    return out;
}

// Each wrapper throws like control() on a transport failure or on a status other than 200.
void DevServerProcess::clearRequests() { control("DELETE", "/requests", ""); }
void DevServerProcess::setFaults(const std::string& json) { control("PUT", "/faults", json); }
void DevServerProcess::addFaults(const std::string& json) { control("POST", "/faults", json); }
void DevServerProcess::clearFaults() { control("DELETE", "/faults", ""); }

}  // namespace ZELK::DevServer::Testing
