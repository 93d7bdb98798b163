#pragma once

// The updater's road against the stand-in server with real processes: a
// launcher version made of the built updater and stand-in programs (see
// helpers/stub_program.cpp), an install folder, and the updater run from it.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devserver/testing/devserver_process.h"
#include "testsupport/isolated_env.h"

namespace ZELK::ServiceTest {

namespace fs = std::filesystem;

// The version the built updater reports.
inline constexpr const char* kBuiltVersion = "1.0.0.0";

class UpdaterRoad : public ::testing::Test {
protected:
    UpdaterRoad();
    ~UpdaterRoad() override;

    // A launcher version in the server's source: the built updater, the
    // stand-in launcher and agents, and `files` (list path -> content). With
    // `realAgent` the built agent and scheme helper take the agent's place.
    void addVersion(const std::string& version, const std::map<std::string, std::string>& files,
                    bool realAgent = false);
    // Builds the content (newest version is the latest unless named) and
    // starts the server; writes the settings that point the programs at it.
    void serve(const std::string& latest = "");
    // The same in two steps, for a test that edits the catalog between them.
    void buildContent(const std::string& latest = "");
    void startServer();
    // Adds a file entry to a launcher version of the built catalog.
    void addCatalogEntry(const std::string& version, const std::string& path, const std::string& copiedFrom);
    // Copies a version's files into the install folder, as an earlier
    // update left them.
    void installVersion(const std::string& version);
    // Puts the built updater alone into the install folder.
    void installUpdaterOnly();
    // What the installer writes: the install folder as the launcher's
    // InstallLocation, where the agents find the updater and the helper.
    bool registerInstallLocation();

    // Runs the installed updater with `args` and waits (bounded) until it
    // and every updater it restarted have ended. Returns the first one's exit
    // code, or -1 when it did not end in time (it is then killed).
    int runUpdater(const std::vector<std::string>& args);
    // The same in two steps: the started updater's id (-1 on failure), then
    // its exit code once it and its restarts ended (-1 after the bound).
    pid_t startUpdater(const std::vector<std::string>& args);
    int waitForUpdaters(pid_t first);
    // Ids of the processes running the install folder's program `name`.
    std::vector<pid_t> runningFromInstall(const std::string& name) const;

    // Lines of the stand-ins' launch log: name and arguments, sorted (the
    // agents start without being waited for, so their lines come in any order).
    // Waits (bounded) until the log holds `atLeast` lines first.
    std::vector<std::vector<std::string>> launches(std::size_t atLeast = 0) const;
    // The day's log of the system (all programs of this test process's home).
    std::string dailyLog() const;
    static int countOf(const std::string& text, const std::string& part);
    // Requests the server got for `pathPrefix` with `method`.
    std::vector<DevServer::Testing::LoggedRequest> requestsFor(const std::string& method,
                                                               const std::string& pathPrefix) const;
    std::string sha1Of(const fs::path& file) const;
    // Forgets the daily log and the server's request log between runs.
    void clearLogs();

    TestSupport::TempDir root_{"road"};
    fs::path source_;
    fs::path content_;
    fs::path install_;
    std::unique_ptr<DevServer::Testing::DevServerProcess> server_;
    std::string link_ = "zelklauncher:?app_id=1001&game_name=DemoGame";
};

}  // namespace ZELK::ServiceTest
