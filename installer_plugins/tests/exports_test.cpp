// Each plug-in exports exactly its specified functions and nothing else.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "installer_plugins/tests/plugin_test_support.h"
#include "testsupport/isolated_env.h"

namespace ZELK::PluginTest {
namespace {

// Names of the defined dynamic symbols of a shared library.
std::set<std::string> definedExports(const std::string& library) {
    const ProgramResult nm = runProgram({"nm", "-D", "--defined-only", TestSupport::builtProgram(library).string()});
    EXPECT_EQ(nm.exitCode, 0) << nm.err;
    std::set<std::string> names;
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (name.empty()) name = type;  // a symbol without address
        names.insert(name);
    }
    return names;
}

TEST(PluginExports, UninstallerExportsExactlyItsFunctions) {
    EXPECT_EQ(definedExports("libJQVUninstaller.so"),
              (std::set<std::string>{"LoadInstallAppInfoFromFile", "GetAppInstallCompleteFlag", "GetAppShortCutName",
                                     "GetAppVersion", "GetAppInfoPath", "GetAppInstalledPath",
                                     "LoadUninstallerResourcesRawDataFromMetaJsonFile", "GetUnInstallResourcesRawData",
                                     "IsRunningProcess", "IsBitmapImageFile"}));
}

TEST(PluginExports, ClipboardReaderExportsExactlyItsFunction) {
    EXPECT_EQ(definedExports("libClipTextReader.so"), (std::set<std::string>{"ClipTextReader"}));
}

}  // namespace
}  // namespace ZELK::PluginTest
