/*
 * Tests Settings, built from JSON text or a file and queried by dotted keys with a typed default.
 * It also tests where the settings file and the base folders are found from environment variables.
 * The environment tests take expected folders from TestSupport::environment() and put back each
 * variable they change.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/base_dirs.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

TEST(SettingsTest, DottedKeysAndTypedDefaults) {
    Settings s = Settings::fromJsonText(
        R"({"http": {"caBundle": "/ca.pem", "timeout": 3, "verbose": true}, "flat": "x"})");
    // "http.caBundle" walks into the http object, then reads its member.
    EXPECT_EQ(s.getString("http.caBundle", "d"), "/ca.pem");
    EXPECT_EQ(s.getInt("http.timeout", 8), 3);
    EXPECT_TRUE(s.getBool("http.verbose", false));
    EXPECT_EQ(s.getString("flat", "d"), "x");
    // Absent keys, wrong types and paths through non-objects fall back.
    EXPECT_EQ(s.getString("http.missing", "d"), "d");
    EXPECT_EQ(s.getInt("http.caBundle", 8), 8);
    EXPECT_EQ(s.getString("flat.deeper", "d"), "d");
    // getJsonText gives the value in JSON form, and empty text for a missing key.
    EXPECT_EQ(s.getJsonText("http.timeout"), "3");
    EXPECT_EQ(s.getJsonText("nope"), "");
}

TEST(SettingsTest, FileLoading) {
    TestSupport::TempDir dir;
    // A missing file gives empty settings rather than an error, while a top-level array throws
    // runtime_error.
    EXPECT_FALSE(Settings::fromFile(dir / "absent.json").has("x"));
    TestSupport::writeFile(dir / "bad.json", "[1, 2]");
    EXPECT_THROW(Settings::fromFile(dir / "bad.json"), std::runtime_error);
    TestSupport::writeFile(dir / "good.json", R"({"a": {"b": "c"}})");
    EXPECT_EQ(Settings::fromFile(dir / "good.json").getString("a.b", ""), "c");
}

TEST(SettingsTest, DefaultFileFollowsEnvironment) {
    EXPECT_EQ(Settings::defaultFile(), BaseDirs::configHome() / "ZELK_Launcher/settings.json");
    ::setenv("ZELK_SETTINGS", "/elsewhere/s.json", 1);
    // With ZELK_SETTINGS set, its value is taken as the path unchanged.
    EXPECT_EQ(Settings::defaultFile(), "/elsewhere/s.json");
    ::unsetenv("ZELK_SETTINGS");
}

TEST(BaseDirsTest, HonoursAbsoluteVariablesOnly) {
    auto& env = TestSupport::environment();
    EXPECT_EQ(BaseDirs::dataHome(), env.dataHome());
    EXPECT_EQ(BaseDirs::configHome(), env.configHome());
    std::string saved = env.dataHome().string();
    ::setenv("XDG_DATA_HOME", "relative/dir", 1);
    // A relative XDG_DATA_HOME is ignored and the home folder's .local/share is used instead.
    EXPECT_EQ(BaseDirs::dataHome(), env.home() / ".local/share");
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);

    auto runtime = BaseDirs::runtimeDir();
    EXPECT_EQ(runtime, env.runtimeDir() / "zelk");
    // The runtime folder must carry owner-only permissions, 0700.
    EXPECT_EQ(std::filesystem::status(runtime).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace ZELK::Core
