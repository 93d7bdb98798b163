/*
 * Checks that the game file restorer rebuilds one installed file at a requested version from the
 * only release's full file list and the chain of patch steps after it. FakeHost answers the
 * restorer's list requests from in-memory maps and counts them, and its downloads copy files from
 * a local server folder and report whether the copy's SHA-1 matches. Patches are real bsdiff
 * outputs between the server's text files, so each step's listed result hash is true unless a test
 * changes it. The tests cover every version, caching of the lists, an unknown version, and a step
 * whose listed result no longer matches.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/error_catalogue.h"
#include "core/sha1.h"
#include "platform/bsdiff/bsdiff.h"
#include "service/game_file_restorer.h"
#include "testsupport/isolated_env.h"
#include "text_digest.h"

namespace ZELK::Service {
namespace {

namespace fs = std::filesystem;
using Protocol::LauncherFileItem;
using Protocol::LauncherPatchItem;
using TestSupport::readFile;
using TestSupport::writeFile;

using Testing::sha1Of;

// A game in three versions where only 1.0.0 is a release: later versions of
// "data/a.txt" come by patches, "data/new.txt" is added by 1.0.1. Download
// addresses are files of a local "server" folder.
class FakeHost : public IGameFileRestoreHost {
public:
    // The order matters: "a0" is written by serve, and "v1" and "v2" are written before the
    // patches, because patch() diffs both of its files and then reads the output back.
    explicit FakeHost(const fs::path& root) : root_(root) {
        fs::create_directories(root_ / "server");
        fs::create_directories(root_ / "Games/game");
        const std::string v0 = "text at 1.0.0", v1 = "text at 1.0.1 grew", v2 = "text at 1.0.2 grew more";
        files["1.0.0"] = {serve("a0", v0, "data/a.txt")};
        writeFile(root_ / "server/v1", v1);
        writeFile(root_ / "server/v2", v2);
        // The second source is the step's listed result for "data/a.txt"; its hash is what the
        // restorer can check the patched file against.
        LauncherPatchItem p1{patch("p01", "a0", "v1"), source("v1"), "data/a.txt"};
        LauncherPatchItem p2{patch("p12", "v1", "v2"), source("v2"), "data/a.txt"};
        // Steps are keyed by the version they start from, so this entry is the 1.0.0 to 1.0.1
        // update: one patch plus one added file.
        steps["1.0.0"] = {{p1}, {serve("n1", "added in 1.0.1", "data/new.txt")}};
        steps["1.0.1"] = {{p2}, {}};
        expected = {{"1.0.0", v0}, {"1.0.1", v1}, {"1.0.2", v2}};
    }

    std::string getInstallPath() override { return (root_ / "Games/game").string(); }
    // Newest first; "9.9.9" is absent, which the unknown-version test relies on.
    std::vector<std::string> getVersions() override { return {"1.0.2", "1.0.1", "1.0.0"}; }
    std::string getGameInstallPathName() override { return "game"; }
    // Counted so a test can see that the release list is asked for only once.
    bool requestReleaseVersionsInto(std::vector<std::string>& v) override {
        ++releaseRequests;
        v = {"1.0.0"};
        return true;
    }
    bool requestGameFilesInto(std::vector<LauncherFileItem>& out, const std::string& version) override {
        out = files[version];
        return true;
    }
    // Only the starting version selects the step; the target argument is ignored. A version with
    // no step gets empty lists, because operator[] inserts an empty entry.
    bool requestPatchLists(const std::string& from, const std::string&, std::vector<LauncherPatchItem>& modify,
                           std::vector<LauncherFileItem>& add, std::vector<std::string>&) override {
        ++patchListRequests[from];
        modify = steps[from].first;
        add = steps[from].second;
        return true;
    }
    // The url is a local server path here. The file size is ignored and the result is whether the
    // copied file's SHA-1 equals the expected hash.
    bool downloadSingleFile(const std::string& path, const std::string& hash, uint32_t, const std::string& url,
                            bool isFullPath) override {
        const fs::path target = isFullPath ? fs::path(path) : fs::path(getInstallPath()) / path;
        fs::create_directories(target.parent_path());
        fs::copy_file(url, target, fs::copy_options::overwrite_existing);
        return Core::SHA1::fromFile(target.string()) == hash;
    }
    void setErrorText(const std::string& text) override { errorText = text; }
    void stopWithError() override { ++errorExits; }

    std::map<std::string, std::vector<LauncherFileItem>> files;
    std::map<std::string, std::pair<std::vector<LauncherPatchItem>, std::vector<LauncherFileItem>>> steps;
    std::map<std::string, std::string> expected;
    std::map<std::string, int> patchListRequests;
    int releaseRequests = 0;
    std::string errorText;
    int errorExits = 0;

private:
    // Puts the text on the server and returns a file item: its url is the server path, then size,
    // SHA-1 and install-relative path.
    LauncherFileItem serve(const std::string& name, const std::string& text, const std::string& path) {
        writeFile(root_ / "server" / name, text);
        return {(root_ / "server" / name).string(), static_cast<uint32_t>(text.size()), sha1Of(text), path};
    }
    Protocol::LauncherFileSource source(const std::string& name) {
        const std::string text = readFile(root_ / "server" / name);
        return {(root_ / "server" / name).string(), static_cast<uint32_t>(text.size()), sha1Of(text)};
    }
    // Diffs server file `from` against `to` into `name`, then describes that patch file as a
    // download source.
    Protocol::LauncherFileSource patch(const std::string& name, const std::string& from, const std::string& to) {
        Platform::Misc::bsdiff((root_ / "server" / from).string(), (root_ / "server" / to).string(),
                               (root_ / "server" / name).string());
        return source(name);
    }
    fs::path root_;
};

class RestorerTest : public ::testing::Test {
protected:
    std::string installed(const std::string& path) { return readFile(fs::path(host_->getInstallPath()) / path); }

    // Members are initialised in declaration order: the temp folder must exist before the host
    // uses its path, and the host before the restorer takes it.
    TestSupport::TempDir dir_{"restore"};
    std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>(dir_.path());
    LauncherGameFileRestorer restorer_{host_};
};

TEST_F(RestorerTest, RebuildsAFileAtEveryVersionFromTheReleaseAndItsPatches) {
    // 1.0.1 comes after 1.0.2, so a later restore must still stop at an earlier version while
    // using lists it has already fetched.
    for (const std::string version : {"1.0.0", "1.0.2", "1.0.1"}) {
        SCOPED_TRACE(version);
        writeFile(fs::path(host_->getInstallPath()) / "data/a.txt", "damaged");
        EXPECT_TRUE(restorer_.restoreFile(version, "data/a.txt"));
        EXPECT_EQ(installed("data/a.txt"), host_->expected[version]);
        // No "_tmp0" work file may be left beside the restored file.
        EXPECT_FALSE(fs::exists(fs::path(host_->getInstallPath()) / "data/a.txt_tmp0"));
    }
    // Lists are fetched once and kept.
    EXPECT_EQ(host_->releaseRequests, 1);
    // Both 1.0.1 and 1.0.2 need the 1.0.0 step, yet its list was requested once.
    EXPECT_EQ(host_->patchListRequests["1.0.0"], 1);
    EXPECT_EQ(host_->errorExits, 0);

    // A file that an update added comes from that step.
    EXPECT_TRUE(restorer_.restoreFile("1.0.2", "data/new.txt"));
    // "data/new.txt" comes from the 1.0.0 step's added-file list, even when restoring at 1.0.2.
    EXPECT_EQ(installed("data/new.txt"), "added in 1.0.1");
}

TEST_F(RestorerTest, FailsWithItsErrorInsteadOfRestoringAnotherVersion) {
    writeFile(fs::path(host_->getInstallPath()) / "data/a.txt", "damaged");
    // "9.9.9" is not among the host's versions.
    EXPECT_FALSE(restorer_.restoreFile("9.9.9", "data/a.txt"));
    // The error text must be the catalogue message keyed {1, 35}, and exactly one error exit must
    // be reported.
    EXPECT_EQ(host_->errorText, Core::launcherErrorMessages.at({1, 35}));
    EXPECT_EQ(host_->errorExits, 1);
    // The damaged file is left in place, so no other version was written over it.
    EXPECT_EQ(installed("data/a.txt"), "damaged");
}

TEST_F(RestorerTest, APatchThatDoesNotMakeTheListedFileKeepsTheInstalledOne) {
    // The step's listed result no longer matches what the patch makes.
    host_->steps["1.0.0"].first[0].origin.fileHash = sha1Of("something else");
    writeFile(fs::path(host_->getInstallPath()) / "data/a.txt", "damaged");
    // The patch still yields v1's text, but its hash differs from the altered listed hash, so the
    // restore fails.
    EXPECT_FALSE(restorer_.restoreFile("1.0.1", "data/a.txt"));
    EXPECT_EQ(host_->errorExits, 1);
    EXPECT_EQ(installed("data/a.txt"), host_->expected["1.0.0"]);  // the release copy stays
    EXPECT_FALSE(host_->errorText.empty());
}

}  // namespace
}  // namespace ZELK::Service
