/*
 * Checks the launcher's fixed constants against the rules other code depends on. Program names
 * must be plain Linux file names that are all distinct, and library names must have the lib…so
 * form. String ids must be the keys of their English table entries. The provision mirror table
 * must pair each primary host plus path with a mirror host carrying the same path, once in the
 * test zone and once in the live zone. The hosts come from Settings, and a settings document can
 * override the live ones while the test hosts keep their defaults.
 */
#include "core/constants.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/provision_mirrors.h"
#include "core/settings.h"
#include "core/string_ids.h"
#include "core/string_tables.h"

namespace ZELK::Core {
namespace {

namespace LC = LauncherConstants;

TEST(LauncherConstantsTest, ProgramsAndLibrariesUseLinuxFileNames) {
    // The nine program names are compared as std::string, so each check runs on the resolved
    // constant text.
    const std::string programs[] = {LC::updaterExeName,      LC::launcherExeName,          LC::agentExeName,
                                    LC::helperExeName,       LC::remoteAgentExeName,       LC::browserSubprocessExeName,
                                    LC::uninstallExeFileName, LC::uninstallerExeName,      LC::runtimeInstallerExeName};
    std::set<std::string> distinct;
    for (const std::string& name : programs) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find(".exe"), std::string::npos);
        EXPECT_EQ(name.find('/'), std::string::npos);
        distinct.insert(name);
    }
    // The set drops duplicates, so if any two programs share a file name its size falls below the
    // array's count of nine.
    EXPECT_EQ(distinct.size(), std::size(programs));
    for (const std::string& name : {LC::uiFrameworkLibraryName, LC::uninstallerPluginLibraryName,
                                    LC::clipboardPluginLibraryName, LC::graphicsHookLibraryName}) {
        SCOPED_TRACE(name);
        // rfind with position 0 only looks for "lib" at the start, so it returns 0 exactly when
        // the name begins with it and npos otherwise.
        EXPECT_EQ(name.rfind("lib", 0), 0u);
        // The last three characters must be ".so"; a versioned name such as "libx.so.1" would fail
        // here.
        EXPECT_EQ(name.substr(name.size() - 3), ".so");
    }
}

TEST(StringIdsTest, IdsNameTheirEntries) {
    EXPECT_EQ(stringId120, "120");
    EXPECT_EQ(lookupString(StringTableLanguage::English, stringId120), "Error Code");
    EXPECT_EQ(lookupString(StringTableLanguage::English, stringId313),
              "Please select a path that does not have # or ;.");
}

// Keeps the text after the second-to-last dot: "a.example.com" gives "example.com"; with only one
// dot, rfind returns npos, npos + 1 wraps to 0, and the whole host is returned.
std::string domainOf(const std::string& host) {
    size_t last = host.rfind('.');
    size_t before = host.rfind('.', last - 1);
    return host.substr(before + 1);
}

TEST(ProvisionMirrorsTest, InitialTablePairsEveryPathInBothZones) {
    std::unordered_map<std::string, std::string> table = initialProvisionMirrorTable();
    // ASSERT stops the test here, so the loop below never runs over a table of the wrong size.
    ASSERT_EQ(table.size(), 14u);
    std::map<std::string, int> perPath;
    for (const auto& [primary, mirror] : table) {
        SCOPED_TRACE(primary);
        EXPECT_EQ(primary.find("://"), std::string::npos);
        size_t primaryPath = primary.find('/');
        size_t mirrorPath = mirror.find('/');
        ASSERT_NE(primaryPath, std::string::npos);
        ASSERT_NE(mirrorPath, std::string::npos);
        // Key and value must share everything from the first '/' on, which is the path, and differ
        // only in the host before it.
        EXPECT_EQ(primary.substr(primaryPath), mirror.substr(mirrorPath));
        EXPECT_NE(primary.substr(0, primaryPath), mirror.substr(0, mirrorPath));
        perPath[primary.substr(primaryPath)]++;
    }
    // Every path appears exactly twice, once for each zone, so with 14 entries
    // provisionMirrorPaths holds 7 paths and none is missing.
    ASSERT_EQ(perPath.size(), provisionMirrorPaths.size());
    for (std::string_view path : provisionMirrorPaths) EXPECT_EQ(perPath[std::string(path)], 2) << path;

    // With default settings, test and live primaries share a domain, as do the two mirrors, while
    // primary and mirror domains differ.
    ProvisionHosts hosts = ProvisionHosts::fromSettings(Settings());
    EXPECT_EQ(domainOf(hosts.testPrimary), domainOf(hosts.livePrimary));
    EXPECT_EQ(domainOf(hosts.testMirror), domainOf(hosts.liveMirror));
    EXPECT_NE(domainOf(hosts.testPrimary), domainOf(hosts.testMirror));
}

TEST(ProvisionMirrorsTest, HostsComeFromSettings) {
    // Only the live zone is overridden; the test primary must stay equal to the default one.
    Settings settings = Settings::fromJsonText(
        R"({"provision": {"live": {"primaryHost": "127.0.0.1:8443", "mirrorHost": "127.0.0.1:9443"}}})");
    ProvisionHosts hosts = ProvisionHosts::fromSettings(settings);
    EXPECT_EQ(hosts.livePrimary, "127.0.0.1:8443");
    EXPECT_EQ(hosts.testPrimary, ProvisionHosts::fromSettings(Settings()).testPrimary);
    // The table built from custom hosts maps each live primary path to the live mirror with the
    // same path.
    auto table = makeProvisionMirrorTable(hosts);
    EXPECT_EQ(table.at("127.0.0.1:8443/provision/get-agreement"), "127.0.0.1:9443/provision/get-agreement");
}

}  // namespace
}  // namespace ZELK::Core
