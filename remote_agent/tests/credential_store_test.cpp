/*
 * Tests credential storage through CredentialTokenRepository and CredentialManager, on a file
 * backend in a temporary folder and on the Secret Service backend. The file tests check that a
 * token persists across new managers and that folder and file stay owner-only. They also check
 * that each failure prints one stderr line with an error number and that empty or path-like names
 * are refused. The keyring test runs this same binary again under dbus-run-session with an
 * unlocked keyring, filtered to the round-trip test that an environment variable enables.
 */
#include "remote_agent/credential_manager.h"
#include "remote_agent/credential_token_repository.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

namespace {

using ZELK::Platform::CredentialManager;

// Permission bits only; a failed stat records a test failure and returns the bits of the zeroed
// struct.
int modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Each test gets its own temporary folder, and tokens writes through manager into the Credentials
// folder inside it.
class FileCredentialTest : public ::testing::Test {
protected:
    ZELK::TestSupport::TempDir dir{"cred"};
    std::filesystem::path folder = dir / "Credentials";
    std::shared_ptr<CredentialManager> manager =
        std::make_shared<CredentialManager>(ZELK::Platform::makeFileCredentialBackend(folder));
    zelk::CredentialTokenRepository tokens{manager};
};

TEST_F(FileCredentialTest, TokenSurvivesANewStoreAndIsReadableByItsOwnerOnly) {
    // The token mixes non-ASCII bytes, a space and quotes; loading it through a second manager on
    // the same folder shows the bytes come back exactly as saved.
    const std::string token = "tok\xec\x9d\xb4 \"with\" bytes";
    tokens.save(token);
    zelk::CredentialTokenRepository other(
        std::make_shared<CredentialManager>(ZELK::Platform::makeFileCredentialBackend(folder)));
    EXPECT_EQ(other.load(), token);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(folder / "RemoteLauncher-RLT"), 0600);
    // Only the one credential: no temporary files are left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(FileCredentialTest, SaveReplacesAndAnEmptyTokenKeepsTheOldOne) {
    tokens.save("first");
    tokens.save("second");
    EXPECT_EQ(tokens.load(), "second");
    testing::internal::CaptureStderr();
    // An empty token is refused with one stderr line, and the previous token stays stored.
    tokens.save("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Service, account, and password cannot be empty strings.\n");
    EXPECT_EQ(tokens.load(), "second");
}

TEST_F(FileCredentialTest, RemovedTokenLoadsEmptyWithOneLine) {
    tokens.save("t");
    tokens.remove();
    testing::internal::CaptureStderr();
    // After remove, load returns an empty string and prints a read failure with error 2; removing
    // again prints a delete failure with the same number.
    EXPECT_EQ(tokens.load(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to read credential. Error: 2\n");
    testing::internal::CaptureStderr();
    tokens.remove();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to delete credential. Error: 2\n");
}

TEST_F(FileCredentialTest, AFolderOpenToOthersIsClosedAndAFileOpenToOthersIsRefused) {
    tokens.save("t");
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // Saving into a folder opened to 0755 sets it back to 0700.
    tokens.save("u");
    EXPECT_EQ(modeOf(folder), 0700);
    ASSERT_EQ(::chmod((folder / "RemoteLauncher-RLT").c_str(), 0644), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tokens.load(), "");
    // A credential file opened to others is refused on load, with an empty result; find is used
    // because the captured text may hold more than the one line.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to read credential. Error: 13"), std::string::npos);
}

// Each call returns false and prints its own line. The failed read leaves the output string
// unchanged, and a service name containing "../" is refused at save with error 22.
TEST(CredentialManagerTest, EmptyNamesAreRefusedWithTheirLines) {
    ZELK::TestSupport::TempDir dir("cred");
    CredentialManager manager(ZELK::Platform::makeFileCredentialBackend(dir.path()));
    std::string secret = "kept";
    const struct {
        std::function<bool()> call;
        const char* line;
    } cases[] = {
        {[&] { return manager.saveCredential("", "a", "s"); }, "Service, account, and password cannot be empty strings.\n"},
        {[&] { return manager.readCredential("s", "", secret); }, "Service and account cannot be empty strings.\n"},
        {[&] { return manager.deleteCredential("", ""); }, "Service and account cannot be empty strings for deletion.\n"},
        {[&] { return manager.saveCredential("../x", "a", "s"); }, "Failed to save credential. Error: 22\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
    EXPECT_EQ(secret, "kept");
}

// Runs inside a private session bus with a keyring (started by the test
// below); skipped when run on its own.
TEST(SecretServiceCredentialTest, RoundTripInsideAKeyring) {
    // The outer test passes the private bus address in this variable; without it the test was run
    // directly and is skipped.
    const char* bus = std::getenv("ZELK_TEST_INSIDE_KEYRING");
    if (bus == nullptr) GTEST_SKIP() << "runs under the keyring test only";
    // The test environment hides the caller's bus; this one is the private bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);
    auto backend = ZELK::Platform::makeSecretServiceCredentialBackend();
    ASSERT_NE(backend, nullptr) << "no Secret Service on the session bus";
    zelk::CredentialTokenRepository tokens(std::make_shared<CredentialManager>(backend));
    tokens.save("first");
    tokens.save("tok\xec\x9d\xb4");
    EXPECT_EQ(tokens.load(), "tok\xec\x9d\xb4");
    tokens.remove();
    testing::internal::CaptureStderr();
    EXPECT_EQ(tokens.load(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to read credential. Error: 2\n");
}

// Skipped when already inside the keyring run, so the binary does not start itself again.
TEST(SecretServiceCredentialTest, WorksWithAKeyringOnAPrivateSessionBus) {
    if (std::getenv("ZELK_TEST_INSIDE_KEYRING") != nullptr) GTEST_SKIP();
    // command -v checks that both tools are on the PATH before any bus is started.
    if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0) {
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    }
    // The binary's own path, read from /proc/self/exe, so it can be run again inside the new bus.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The keyring is unlocked with a throw-away password read from its input;
    // it ends with the bus when dbus-run-session returns.
    const std::string command =
        "dbus-run-session -- sh -c '"
        "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
        "ZELK_TEST_INSIDE_KEYRING=\"$DBUS_SESSION_BUS_ADDRESS\" exec \"$0\" --gtest_filter=SecretServiceCredentialTest.RoundTripInsideAKeyring' '" +
        self + "' >/dev/null 2>&1";
    // system() returns a wait status, so WIFEXITED must hold before the exit code is read; a zero
    // exit means the inner round trip passed, and its output is discarded.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the keyring round trip failed; run it by hand to see why";
}

}  // namespace
