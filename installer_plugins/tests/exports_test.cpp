// Each plug-in exports exactly the functions the installer script calls and nothing else.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "installer_plugins/clip_text_reader.h"
#include "installer_plugins/jqv_uninstaller.h"
#include "installer_plugins/tests/plugin_test_support.h"
#include "testsupport/isolated_env.h"

namespace ZELK::PluginTest {
namespace {

// Names of the defined dynamic symbols of a shared library.
std::set<std::string> definedExports(const std::string& library) {
    // "nm -D --defined-only" lists the symbols the library defines in its dynamic table, normally
    // as address, type letter and name.
    const ProgramResult nm = runProgram({"nm", "-D", "--defined-only", TestSupport::builtProgram(library).string()});
    EXPECT_EQ(nm.exitCode, 0) << nm.err;
    std::set<std::string> names;
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // When a line has only two fields, the second one, read into `type`, is the name.
        if (name.empty()) name = type;  // a symbol without address
        names.insert(name);
    }
    return names;
}

TEST(PluginExports, UninstallerExportsExactlyItsFunctions) {
    // Comparing whole sets makes both an extra export and a missing one fail, in any order.
    EXPECT_EQ(definedExports("libJQVUninstaller.so"),
              (std::set<std::string>{"LoadInstallAppInfoFromFile", "GetAppInstallCompleteFlag", "GetAppShortCutName",
                                     "GetAppVersion", "GetAppInfoPath", "GetAppInstalledPath",
                                     "LoadUninstallerResourcesRawDataFromMetaJsonFile", "GetUnInstallResourcesRawData",
                                     "IsRunningProcess", "IsBitmapImageFile"}));
}

TEST(PluginExports, ClipboardReaderExportsExactlyItsFunction) {
    EXPECT_EQ(definedExports("libClipTextReader.so"), (std::set<std::string>{"ClipTextReader"}));
}

// The script guarantees non-null texts; a null one still fails the call
// instead of crashing the installer.
TEST(PluginExports, NullArgumentsFailTheCall) {
    // Each call below must return false rather than crash.
    PluginLibrary& lib = uninstaller();
    EXPECT_FALSE(lib.get<decltype(LoadInstallAppInfoFromFile)>("LoadInstallAppInfoFromFile")(nullptr, "1001"));
    EXPECT_FALSE(lib.get<decltype(LoadInstallAppInfoFromFile)>("LoadInstallAppInfoFromFile")("/x.info", nullptr));
    EXPECT_FALSE(lib.get<decltype(LoadUninstallerResourcesRawDataFromMetaJsonFile)>(
        "LoadUninstallerResourcesRawDataFromMetaJsonFile")(nullptr));
    EXPECT_FALSE(lib.get<decltype(IsRunningProcess)>("IsRunningProcess")(nullptr));
    EXPECT_FALSE(lib.get<decltype(IsBitmapImageFile)>("IsBitmapImageFile")(nullptr));
    // ClipTextReader returns nothing; reaching the next line is the check.
    clipTextReader().get<decltype(ClipTextReader)>("ClipTextReader")(nullptr);

    // After the failed calls above, each getter must still return a non-null pointer, since the
    // script reads it as text.
    for (const char* getter : {"GetAppInstallCompleteFlag", "GetAppShortCutName", "GetAppVersion", "GetAppInfoPath",
                               "GetAppInstalledPath", "GetUnInstallResourcesRawData"}) {
        EXPECT_NE(lib.get<const char*()>(getter)(), nullptr) << getter;
    }
}

}  // namespace
}  // namespace ZELK::PluginTest
