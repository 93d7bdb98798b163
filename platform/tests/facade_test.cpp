/*
 * Tests LauncherPlatform as a facade over the registry store, the scheme handler registration,
 * file helpers, patching and window control. FacadeRegistryTest wipes the store folder and the
 * desktop and mime-apps files before and after each test, so each case starts from an empty store.
 * It seeds values through put and reads them back through text. The icon test runs
 * extractIconPathFromMetaJson over a meta file written for each case. The forwarding and window
 * tests check that calls reach the patch, permission and window code, the last one through a
 * window owned by a second thread that runs its message loop.
 */
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_catalogue.h"
#include "platform/launcher_platform.h"
#include "platform/message_loop.h"
#include "platform/misc.h"
#include "platform/registry_store.h"
#include "platform/scheme_handler_registration.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

namespace fs = std::filesystem;
using Platform::KeyDisposition;
using Platform::RegistryErrc;
using Platform::RegistryRoot;
using Platform::RegistryStore;
using Platform::RegistryValue;

// Registry paths use backslashes as separators; each launcher key is this prefix plus a key name.
const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kLauncherKey = kUninstall + "QuillmereLauncher_is1";
// Same key name with a blank in it; the refresh test shows this key gets display fields but no
// InstallLocation.
const std::string kLauncherKeyWithBlank = kUninstall + "Quillmere Launcher_is1";
const std::string kSchemeKey = "zelklauncher\\shell\\open\\command";
const std::string kMuiCache = "Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";

class FacadeRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    // Static so SetUp and TearDown can share it; cleaning before as well as after keeps leftovers
    // of any earlier run out of the case.
    static void clean() {
        fs::remove_all(RegistryStore::defaultFolder());
        fs::remove(Platform::SchemeHandlerRegistration::desktopFile());
        fs::remove(Platform::SchemeHandlerRegistration::mimeAppsFile());
    }
    // setValue returns a falsy error on success, so ASSERT_FALSE stops the test when a seed cannot
    // be written; CreateIfMissing makes the key as needed.
    static void put(RegistryRoot root, const std::string& key, const std::string& name, const std::string& text) {
        ASSERT_FALSE(RegistryStore(root).setValue(key, name, RegistryValue::string(text), KeyDisposition::CreateIfMissing));
    }
    // Any error from getValue, such as a missing key or value, becomes "<unreadable>", so cases
    // compare one string and still tell absence apart from an empty text.
    static std::string text(RegistryRoot root, const std::string& key, const std::string& name) {
        RegistryValue value;
        if (RegistryStore(root).getValue(key, name, value)) return "<unreadable>";
        return value.text;
    }
};

TEST_F(FacadeRegistryTest, RuntimeTestIsTrueOnlyForANonZeroAnswer) {
    const std::string runtimeKey = "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X64";
    ::testing::internal::CaptureStderr();
    // With no runtime key stored the check answers false; stderr is captured around it and dropped
    // so whatever it prints stays out of the test output.
    EXPECT_FALSE(LauncherPlatform::isVCRedistVersionLower(14, 30));
    ::testing::internal::GetCapturedStderr();
    // Each tuple is major, minor and the expected answer against 14.30: 14.29 is lower, 14.30 is
    // equal and so not lower, and 13.40 is lower because the major decides before the minor.
    const std::tuple<std::uint32_t, std::uint32_t, bool> cases[] = {{14, 29, true}, {14, 30, false}, {13, 40, true}};
    for (const auto& [major, minor, lower] : cases) {
        RegistryStore store(RegistryRoot::LocalMachine);
        // Both numbers go into the same key in one call, overwriting the previous case's values.
        ASSERT_FALSE(store.setValues(runtimeKey,
                                     {{"Major", RegistryValue::dwordValue(major)},
                                      {"Minor", RegistryValue::dwordValue(minor)}},
                                     KeyDisposition::CreateIfMissing));
        EXPECT_EQ(LauncherPlatform::isVCRedistVersionLower(14, 30), lower) << major << "." << minor;
    }
}

TEST_F(FacadeRegistryTest, RefreshNeverCreatesAKey) {
    EXPECT_TRUE(LauncherPlatform::updateLauncherRegstryInfo("Quillmere Launcher", "2.1.0.3", "/opt/q", "/opt/q/helper"));
    // Neither launcher key, the scheme command key nor the display-name cache may exist
    // afterwards: the refresh only updates keys that are already there.
    for (const auto& [root, key] : {std::pair{RegistryRoot::LocalMachine, kLauncherKey},
                                    std::pair{RegistryRoot::LocalMachine, kLauncherKeyWithBlank},
                                    std::pair{RegistryRoot::ClassesRoot, kSchemeKey},
                                    std::pair{RegistryRoot::ClassesRoot, kMuiCache}}) {
        EXPECT_EQ(RegistryStore(root).openKey(key), RegistryErrc::KeyNotFound) << key;
    }
    EXPECT_FALSE(fs::exists(Platform::SchemeHandlerRegistration::desktopFile()));
}

TEST_F(FacadeRegistryTest, RefreshUpdatesTheInstallersKeysAndOurDisplayNames) {
    // The seeds cover what the refresh may touch: both launcher keys, the scheme command and three
    // cache entries, two of them under the install folder /opt/q/.
    put(RegistryRoot::LocalMachine, kLauncherKey, "DisplayName", "old");
    put(RegistryRoot::LocalMachine, kLauncherKey, "Other", "kept");
    put(RegistryRoot::LocalMachine, kLauncherKeyWithBlank, "DisplayVersion", "0.9");
    put(RegistryRoot::ClassesRoot, kSchemeKey, "", "\"/old/helper\" \"%1\"");
    put(RegistryRoot::ClassesRoot, kMuiCache, "/opt/q/Zelk_Updater.FriendlyAppName", "Updater");
    put(RegistryRoot::ClassesRoot, kMuiCache, "/opt/q/QuillmereLauncherHelper.ApplicationCompany", "x");
    put(RegistryRoot::ClassesRoot, kMuiCache, "/usr/bin/editor.FriendlyAppName", "Editor");

    // The install folder is passed with a trailing slash, and the cache entries written above
    // begin with that same "/opt/q/" text.
    EXPECT_TRUE(LauncherPlatform::updateLauncherRegstryInfo("Quillmere Launcher", "2.1.0.3", "/opt/q/",
                                                            "/opt/q/QuillmereLauncherHelper"));
    // Expected values after the refresh. The key with a blank gets name and version but no
    // InstallLocation. The open command becomes the quoted helper path followed by a quoted %1.
    // Cache entries whose names start with the install folder take the display name whatever their
    // suffix, while the /usr/bin/editor entry keeps its own value, as does the unrelated "Other"
    // value.
    const struct {
        RegistryRoot root;
        std::string key;
        const char* name;
        const char* expected;
    } cases[] = {
        {RegistryRoot::LocalMachine, kLauncherKey, "DisplayName", "Quillmere Launcher"},
        {RegistryRoot::LocalMachine, kLauncherKey, "DisplayVersion", "2.1.0.3"},
        {RegistryRoot::LocalMachine, kLauncherKey, "InstallLocation", "/opt/q/"},
        {RegistryRoot::LocalMachine, kLauncherKey, "Other", "kept"},
        {RegistryRoot::LocalMachine, kLauncherKeyWithBlank, "DisplayName", "Quillmere Launcher"},
        {RegistryRoot::LocalMachine, kLauncherKeyWithBlank, "DisplayVersion", "2.1.0.3"},
        {RegistryRoot::LocalMachine, kLauncherKeyWithBlank, "InstallLocation", "<unreadable>"},
        {RegistryRoot::ClassesRoot, kSchemeKey, "", "\"/opt/q/QuillmereLauncherHelper\" \"%1\""},
        {RegistryRoot::ClassesRoot, kMuiCache, "/opt/q/Zelk_Updater.FriendlyAppName", "Quillmere Launcher"},
        {RegistryRoot::ClassesRoot, kMuiCache, "/opt/q/QuillmereLauncherHelper.ApplicationCompany",
         "Quillmere Launcher"},
        {RegistryRoot::ClassesRoot, kMuiCache, "/usr/bin/editor.FriendlyAppName", "Editor"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.root, c.key, c.name), c.expected) << c.key << " " << c.name;
    // The desktop file's Exec line names the helper unquoted, followed by %u.
    EXPECT_NE(TestSupport::readFile(Platform::SchemeHandlerRegistration::desktopFile())
                  .find("Exec=/opt/q/QuillmereLauncherHelper %u\n"),
              std::string::npos);
}

TEST_F(FacadeRegistryTest, UnreadableDisplayNameStoreIsTheOnlyFailure) {
    put(RegistryRoot::LocalMachine, kLauncherKey, "DisplayName", "old");
    // The folder is made by hand so the broken ClassesRoot file can be written without going
    // through the store.
    fs::create_directories(RegistryStore::defaultFolder());
    TestSupport::writeFile(RegistryStore(RegistryRoot::ClassesRoot).file(), "not json");
    // The ClassesRoot store cannot be parsed, so the call reports false.
    EXPECT_FALSE(LauncherPlatform::updateLauncherRegstryInfo("New", "1", "/opt/q", "/opt/q/helper"));
    EXPECT_EQ(text(RegistryRoot::LocalMachine, kLauncherKey, "DisplayName"), "New") << "earlier steps still ran";
    // The unparsable file is left exactly as it was, not replaced by a fresh store.
    EXPECT_EQ(TestSupport::readFile(RegistryStore(RegistryRoot::ClassesRoot).file()), "not json");
}

TEST(FacadeIconTest, IconComesFromMetaJsonOrTheFailureIsThrownWithItsCatalogueText) {
    TestSupport::TempDir dir;
    // Catalogue text for entry {1, 29}; the messages expected below are built around it.
    const std::string readFailure = launcherErrorMessages.at({1, 29});
    // Each meta file is named after its case, so the "no file" case asks for a path nothing wrote.
    // An empty file and a non-text icon give an empty result without throwing. A lone "{" throws
    // with the catalogue text followed by "- ", and a missing file throws with "fail to read to
    // file - " in front of it.
    const struct {
        const char* what;
        const char* content;  // nullptr: no file
        std::string icon;
        std::string errorPrefix;  // empty: no exception
    } cases[] = {
        {"icon text", R"({"launch":"game","icon":"a.ico"})", "a.ico", ""},
        {"no icon", R"({"launch":"game"})", "", ""},
        {"icon not a text", R"({"icon":3})", "", ""},
        {"empty file", "", "", ""},
        {"opening brace only", "{", "", readFailure + "- "},
        {"no file", nullptr, "", "fail to read to file - " + readFailure + "-"},
    };
    for (const auto& c : cases) {
        const fs::path meta = dir / (std::string(c.what) + ".json");
        if (c.content != nullptr) TestSupport::writeFile(meta, c.content);
        if (c.errorPrefix.empty()) {
            EXPECT_EQ(LauncherPlatform::extractIconPathFromMetaJson(meta), c.icon) << c.what;
            continue;
        }
        try {
            LauncherPlatform::extractIconPathFromMetaJson(meta);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::exception& e) {
            // rfind starting at 0 can only match at position 0, so this is a prefix test and the
            // message may carry more detail after it.
            EXPECT_EQ(std::string(e.what()).rfind(c.errorPrefix, 0), 0u) << c.what << ": " << e.what();
        }
    }
}

TEST(FacadeForwardingTest, MembersReachWhatTheyForwardTo) {
    TestSupport::TempDir dir;
    // The two files share a long run of 'a' and differ in length and tail, so the patch holds both
    // shared and changed content.
    TestSupport::writeFile(dir / "old", std::string(4000, 'a') + "tail");
    TestSupport::writeFile(dir / "new", std::string(3000, 'a') + "changed tail");
    ASSERT_EQ(LauncherPlatform::bsdiff((dir / "old").string(), (dir / "new").string(), (dir / "patch").string()), 0);
    // stop is passed by reference to bspatch and is left false here.
    bool stop = false;
    ASSERT_EQ(LauncherPlatform::bspatch((dir / "old").string(), (dir / "out").string(), (dir / "patch").string(), stop),
              0);
    EXPECT_EQ(TestSupport::readFile(dir / "out"), TestSupport::readFile(dir / "new"));
    // A missing patch file throws std::system_error from below the facade instead of being turned
    // into a return code.
    EXPECT_THROW(LauncherPlatform::bspatch((dir / "old").string(), (dir / "out2").string(),
                                           (dir / "missing").string(), stop),
                 std::system_error)
        << "exceptions pass through the facade";

    ::chmod((dir / "old").c_str(), 0640);
    // The mode was 0640 before and is still 0640 afterwards: the call leaves these bits alone
    // here.
    LauncherPlatform::changeFilePermission((dir / "old").string());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);


    // Window members work before any window was registered.
    LauncherPlatform::showWindow(Platform::LauncherWindowType::Updater);
    LauncherPlatform::resizeWindow(Platform::LauncherWindowType::Launcher, 800, 600);
    LauncherPlatform::setHandle(Platform::LauncherWindowType::Launcher, std::any(42));
    // With no window registered the dialog call returns 2.
    EXPECT_EQ(LauncherPlatform::showConfirmationDialog(Platform::LauncherWindowType::Launcher, "t", "i", "c", "f", "1",
                                                       "2"),
              2);
}

TEST(FacadeWindowTest, WindowMembersActOnTheWindowRegisteredThroughTheFacade) {
    using Platform::LauncherWindowType;
    std::mutex mutex;
    std::vector<unsigned int> ids;
    // The owner thread hands its loop and window back through this promise; get() blocks until
    // both exist.
    std::promise<std::pair<Platform::MessageLoop*, std::shared_ptr<Platform::Window>>> made;
    std::thread owner([&] {
        Platform::MessageLoop& loop = Platform::MessageLoop::current();
        // The callback runs on the owner thread, so it records ids under the mutex that the main
        // thread reads with.
        auto window = Platform::Window::create([&](const Platform::WindowMessage& m) {
            std::lock_guard<std::mutex> lock(mutex);
            ids.push_back(m.id);
        });
        made.set_value({&loop, window});
        loop.run();
    });
    auto [loop, window] = made.get_future().get();
    // Registering the handle ties the Updater slot to this window, so the facade calls below act
    // on it.
    LauncherPlatform::setHandle(LauncherWindowType::Updater, std::any(window->handle()));

    // A headless window's screen is 1920 x 1080 at 96 DPI.
    LauncherPlatform::resizeWindow(LauncherWindowType::Updater, 1000, 600);
    // Centring 1000 x 600 on 1920 x 1080 gives x = (1920 - 1000) / 2 = 460 and y = (1080 - 600) /
    // 2 = 240.
    EXPECT_EQ(window->rect(), (Platform::WindowRect{460, 240, 1000, 600}));
    LauncherPlatform::minimizeWindow(LauncherWindowType::Updater);
    EXPECT_TRUE(window->isMinimized());
    // Shown directly, so hiding through the facade has a visible state to change.
    window->show();
    LauncherPlatform::hideWindow(LauncherWindowType::Updater);
    EXPECT_FALSE(window->isVisible());
    LauncherPlatform::showWindow(LauncherWindowType::Updater);
    LauncherPlatform::closeWindow(LauncherWindowType::Updater);

    // quit ends run() on the owner thread; the join has to come before ids is read so no callback
    // can still be appending.
    loop->quit();
    owner.join();
    std::lock_guard<std::mutex> lock(mutex);
    // Across all the calls above, the callback must have seen exactly two ids: a show, then an
    // end-program.
    EXPECT_EQ(ids, (std::vector<unsigned int>{Platform::WindowMessageId::kShow, Platform::WindowMessageId::kEndProgram}));
}

}  // namespace
}  // namespace ZELK::Core
