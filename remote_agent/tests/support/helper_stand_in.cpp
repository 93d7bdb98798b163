/*
 * Sets up a temporary launcher folder that holds the recording program under the helper's name. It
 * can write that folder to the machine registry as the launcher's InstallLocation, and can collect
 * the argument vectors the program recorded under runs. install writes the registry key and the
 * destructor deletes it only when install succeeded. eventually is the shared polling loop these
 * waits use.
 */
#include "remote_agent/tests/support/helper_stand_in.h"

#include "platform/registry_store.h"

#include <gtest/gtest.h>

#include <thread>

namespace ZELK::RemoteAgentTest {

namespace fs = std::filesystem;

namespace {
// The uninstall key whose InstallLocation value names the launcher folder.
const std::string kLauncherKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuillmereLauncher_is1";
}

// The temp folder's label contains spaces, so the helper is run from a path that has blanks in it.
HelperStandIn::HelperStandIn() : dir_("launcher with blank") {
    fs::copy_file(TestSupport::builtProgram("zelk_test_updater"), dir_ / "QuillmereLauncherHelper");
}

HelperStandIn::~HelperStandIn() {
    if (installed_) Platform::RegistryStore(Platform::HKEY_LOCAL_MACHINE).deleteKey(kLauncherKey);
}

// ASSERT_FALSE returns from this void function on failure, before installed_ is set, so the
// destructor does not delete a key that was never written.
void HelperStandIn::install() {
    std::error_code error = Platform::RegistryStore(Platform::HKEY_LOCAL_MACHINE)
                                .setValue(kLauncherKey, "InstallLocation", Platform::RegistryValue::string(folder().string()),
                                          Platform::KeyDisposition::CreateIfMissing);
    ASSERT_FALSE(error) << error.message();
    installed_ = true;
}

// Each .args file in runs is one start of the helper, with its arguments separated by NUL
// characters. The result is rebuilt from scratch on every poll, so runs recorded between polls are
// picked up. A missing runs folder only sets ec and counts as no runs yet.
std::vector<std::vector<std::string>> HelperStandIn::waitForRuns(size_t count) const {
    std::vector<std::vector<std::string>> result;
    eventually([&] {
        result.clear();
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(dir_ / "runs", ec)) {
            if (item.path().extension() != ".args") continue;
            std::vector<std::string> args;
            const std::string text = TestSupport::readFile(item.path());
            for (size_t at = 0; at < text.size();) {
                const size_t end = text.find('\0', at);
                args.push_back(text.substr(at, end - at));
                at = end + 1;
            }
            result.push_back(args);
        }
        return result.size() >= count;
    });
    return result;
}

// The condition is checked before each sleep, so a condition that already holds returns true at
// once. Polls are 20 ms apart, and false is returned on the first failed check made after the
// deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace ZELK::RemoteAgentTest
