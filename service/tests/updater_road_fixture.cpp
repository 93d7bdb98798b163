/*
 * Drives the updater end to end with real processes. addVersion lays out a launcher version under
 * source_, and buildContent turns source_ into content_. addCatalogEntry may then edit the built
 * catalog, and startServer starts the dev server on content_ and writes the settings pointing
 * programs at it, so these run in that order. startUpdater spawns the updater from install_, and
 * waitForUpdaters reaps it and then watches /proc until no updater runs from there. The remaining
 * helpers read the launch log, daily log and the server's request log, and the destructor kills
 * what still runs from install_.
 */
#include "service/tests/updater_road_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "core/settings.h"
#include "core/sha1.h"
#include "devserver/content_builder.h"
#include "platform/process_spawn_linux.h"
#include "platform/process_util.h"
#include "platform/registry_store.h"

namespace ZELK::ServiceTest {

namespace {

using namespace std::chrono_literals;

void copyProgram(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // Permissions are replaced, not added to: owner rwx, group r-x, others nothing. The copy can
    // therefore run whatever mode the built file had.
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
}

// Polls every 10 ms. A condition that already holds returns true at once, and false comes only
// after a failed check made past the deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Ids of the processes running `program` (also after it was replaced).
std::vector<pid_t> processesOf(const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries of /proc are processes; entries such as "self" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        std::string exe = fs::read_symlink(entry.path() / "exe", linkError).string();
        // The exe link cannot be read for processes that ended meanwhile or that belong to other
        // users; these are skipped.
        if (linkError) continue;
        const std::string deleted = " (deleted)";
        // Once a running program's file is replaced, the kernel reports its exe link with "
        // (deleted)" appended. Stripping it lets an updated program still match its path.
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
            exe.resize(exe.size() - deleted.size());
        }
        // This is plain string equality, so `program` must be spelled as the kernel reports the
        // executable.
        if (exe == program.string()) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

}  // namespace

UpdaterRoad::UpdaterRoad()
    : source_(root_ / "source"), content_(root_ / "content"), install_(root_ / "install") {
    fs::create_directories(install_);
    // Each test starts as a fresh user: what an earlier test's programs left
    // (the registry's stored version, records, shortcuts, log lines) would
    // change what this one's do.
    TestSupport::environment().clearHome();
}

UpdaterRoad::~UpdaterRoad() {
    // Nothing started from the install folder may outlive the test.
    for (const char* name : {"Zelk_Updater", "Zelk_Launcher", "QuillmereLauncherAgent", "QuillmereLauncherHelper",
                             "QuillmereRemoteLauncherAgent"}) {
        // Ends each process running one of these programs from install_, including those whose
        // file was replaced.
        for (pid_t pid : processesOf(install_ / name)) Platform::ProcessorUtil::terminateProcess(static_cast<long>(pid));
    }
}

void UpdaterRoad::addVersion(const std::string& version, const std::map<std::string, std::string>& files,
                             bool realAgent) {
    const fs::path folder = source_ / "launcher" / version;
    copyProgram(TestSupport::builtProgram("Zelk_Updater"), folder / "Zelk_Updater");
    for (const char* stub : {"Zelk_Launcher", "QuillmereLauncherAgent", "QuillmereRemoteLauncherAgent"}) {
        copyProgram(TestSupport::builtProgram("zelk_stub_program"), folder / stub);
    }
    // The built agent overwrites the agent stub just copied. The helper has no stub and exists
    // only in this case.
    if (realAgent) {
        for (const char* program : {"QuillmereLauncherAgent", "QuillmereLauncherHelper"}) {
            copyProgram(TestSupport::builtProgram(program), folder / program);
        }
    }
    // These files are written after the programs, so an entry named like a program replaces it.
    for (const auto& [path, bytes] : files) TestSupport::writeFile(folder / path, bytes);
}

void UpdaterRoad::serve(const std::string& latest) {
    buildContent(latest);
    startServer();
}

void UpdaterRoad::buildContent(const std::string& latest) {
    // The game the start link names; the updater only asks for its command line.
    const fs::path game = source_ / "apps" / "1001" / "1.0.0";
    TestSupport::writeFile(game / "meta.json", R"({"launch": "bin/game", "icon": "icon.png"})");
    // Existence is checked so that a program a test put there itself is kept.
    if (!fs::exists(game / "bin/game")) TestSupport::writeFile(game / "bin/game", "game");  // a test may place a program
    TestSupport::writeFile(game / "icon.png", "icon");
    // Without `latest`, site.json gets no launcher key at all.
    if (!latest.empty()) {
        TestSupport::writeFile(source_ / "site.json", nlohmann::json{{"launcher", {{"latest", latest}}},
                                                                     {"apps", {{"1001", {{"commandline",
                                                                                          "app_id=1001&game_name=DemoGame"}}}}}}
                                                          .dump());
    } else {
        TestSupport::writeFile(source_ / "site.json",
                               R"({"apps": {"1001": {"commandline": "app_id=1001&game_name=DemoGame"}}})");
    }
    // Any call of the callback throws, so a build that needs it fails instead of going on.
    DevServer::buildContent(source_, content_, [](const fs::path&, const fs::path&, const fs::path&) {
        throw std::runtime_error("no patches in launcher content");
    });
}

void UpdaterRoad::addCatalogEntry(const std::string& version, const std::string& path, const std::string& copiedFrom) {
    nlohmann::json catalog = nlohmann::json::parse(TestSupport::readFile(content_ / "catalog.json"));
    nlohmann::json& files = catalog["launcher"]["versions"][version]["files"];
    // Loops over a copy, because push_back into `files` would invalidate the loop's iterators.
    // Each entry whose path equals copiedFrom gains a twin with the new path and the same other
    // fields. With no match, nothing is added.
    for (const nlohmann::json& file : nlohmann::json(files)) {
        if (file["path"] != copiedFrom) continue;
        nlohmann::json added = file;
        added["path"] = path;
        files.push_back(added);
    }
    TestSupport::writeFile(content_ / "catalog.json", catalog.dump(2));
}

void UpdaterRoad::startServer() {
    DevServer::Testing::DevServerOptions options;
    options.content = content_;
    server_ = std::make_unique<DevServer::Testing::DevServerProcess>(options);
    // Web, log and analytics traffic all go to the one server, whose own CA file lets the programs
    // trust its certificate. The default settings file is overwritten whole.
    const nlohmann::json settings = {
        {"protocol",
         {{"webBaseUrl", server_->baseUrl()},
          {"logCollector", {{"live", server_->baseUrl()}}},
          {"analyticsCollector", {{"live", server_->baseUrl()}}}}},
        {"http", {{"caBundle", server_->caFile().string()}}}};
    TestSupport::writeFile(Core::Settings::defaultFile(), settings.dump());
}

bool UpdaterRoad::registerInstallLocation() {
    // setValue's result is negated: a false or zero result from it counts as success here.
    return !Platform::RegistryStore(Platform::HKEY_LOCAL_MACHINE)
                .setValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuillmereLauncher_is1",
                          "InstallLocation", Platform::RegistryValue::string(install_.string()),
                          Platform::KeyDisposition::CreateIfMissing);
}

void UpdaterRoad::installVersion(const std::string& version) {
    const fs::path folder = source_ / "launcher" / version;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        // Each regular file keeps its path relative to the version folder, so "data/b.bin" lands
        // at install_/data/b.bin.
        const fs::path target = install_ / fs::relative(entry.path(), folder);
        fs::create_directories(target.parent_path());
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
}

void UpdaterRoad::installUpdaterOnly() {
    copyProgram(TestSupport::builtProgram("Zelk_Updater"), install_ / "Zelk_Updater");
}

int UpdaterRoad::runUpdater(const std::vector<std::string>& args) {
    const pid_t pid = startUpdater(args);
    // A failed start, reported by startUpdater as -1, is passed on as -1 without waiting.
    return pid > 0 ? waitForUpdaters(pid) : -1;
}

std::vector<pid_t> UpdaterRoad::runningFromInstall(const std::string& name) const {
    return processesOf(install_ / name);
}

pid_t UpdaterRoad::startUpdater(const std::vector<std::string>& args) {
    Platform::Spawn::Request request;
    request.program = (install_ / "Zelk_Updater").string();
    request.args = args;
    // Another working folder than the program's: the updater finds its files
    // by its own location.
    request.workingDir = root_.path().string();
    // The child is left unreaped so that waitpid in waitForUpdaters can collect its exit status.
    request.reap = false;
    pid_t pid = 0;
    // A non-zero rc is an errno value, reported in the failure.
    if (int rc = Platform::Spawn::start(request, pid); rc != 0) {
        ADD_FAILURE() << "updater did not start: errno " << rc;
        return -1;
    }
    return pid;
}

int UpdaterRoad::waitForUpdaters(pid_t pid) {
    int status = 0;
    // WNOHANG keeps each poll from blocking, so the 90 s bound applies.
    const bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 90s);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "updater did not end in time";
        return -1;
    }
    // A restarted updater is no child of ours: wait until none runs from here.
    const bool allEnded = eventually([&] { return processesOf(install_ / "Zelk_Updater").empty(); }, 90s);
    EXPECT_TRUE(allEnded) << "a restarted updater is still running";
    // A signal death maps to 128 plus the signal, as shells report it. For example, SIGKILL (9)
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::vector<std::string>> UpdaterRoad::launches(std::size_t atLeast) const {
    std::vector<std::vector<std::string>> out;
    const fs::path file = install_ / "launch_log.txt";
    // The agents start without being waited for: their lines may come late.
    eventually(
        [&] {
            std::error_code ec;
            // With no file yet, waiting ends at once only when no lines are wanted.
            if (!fs::exists(file, ec)) return atLeast == 0;
            const std::string text = TestSupport::readFile(file);
            return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= atLeast;
        },
        30s);
    std::error_code ec;
    if (!fs::exists(file, ec)) return out;
    std::istringstream in(TestSupport::readFile(file));
    // Each line is split at tabs, with the program name first. For example,
    // "Zelk_Launcher\tlink\t--extra" becomes {"Zelk_Launcher", "link", "--extra"}. The loop goes
    // on even if the wait timed out.
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        out.push_back(fields);
    }
    // Sorting the field lists gives a stable order for lines written in any order.
    std::sort(out.begin(), out.end());
    return out;
}

std::string UpdaterRoad::dailyLog() const {
    std::string all;
    const fs::path folder = Core::LauncherLogger::defaultFolder();
    std::error_code ec;
    if (!fs::exists(folder, ec)) return all;
    // Files are appended in directory-iteration order, which the filesystem does not fix.
    for (const auto& entry : fs::directory_iterator(folder)) all += TestSupport::readFile(entry.path());
    return all;
}

int UpdaterRoad::countOf(const std::string& text, const std::string& part) {
    int count = 0;
    // Counts non-overlapping matches, because the search resumes after each whole match. For
    // example, "aa" in "aaaa" counts 2.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::vector<DevServer::Testing::LoggedRequest> UpdaterRoad::requestsFor(const std::string& method,
                                                                        const std::string& pathPrefix) const {
    std::vector<DevServer::Testing::LoggedRequest> out;
    for (const auto& request : server_->requests()) {
        // rfind with position 0 is a starts-with test on the path.
        if (request.method == method && request.path.rfind(pathPrefix, 0) == 0) out.push_back(request);
    }
    return out;
}

std::string UpdaterRoad::sha1Of(const fs::path& file) const { return Core::SHA1::fromFile(file.string()); }

void UpdaterRoad::clearLogs() {
    // The error code makes a missing folder or log a no-op. server_ must already be started.
    std::error_code ec;
    fs::remove_all(Core::LauncherLogger::defaultFolder(), ec);
    fs::remove(install_ / "launch_log.txt", ec);
    server_->clearRequests();
}

}  // namespace ZELK::ServiceTest
