/*
 * Drives ZELKCommandlineManager with fixed command lines returned by a capturing lambda, so each
 * case controls exactly what the source yields. Most cases build a fresh manager, because the
 * zone, the start point and the game addresses carry over from one parse to the next. Table cases
 * stream their input into each failure message; error code 4 is the full reader's failure value.
 */
#include "agent/zelk_commandline_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/misc.h"

namespace ZELK::Core {
namespace {

// A manager reading `commandLine`, with the default addresses.
std::unique_ptr<ZELKCommandlineManager> managerFor(const std::string& commandLine,
                                                   Settings settings = Settings()) {
    return std::make_unique<ZELKCommandlineManager>([commandLine] { return commandLine; }, std::move(settings));
}

// Builds a manager and runs one full parse; a non-empty `text` replaces the line's app_id segment
// before reading.
std::unique_ptr<ZELKCommandlineManager> parsed(const std::string& commandLine, const std::string& text = "") {
    auto manager = managerFor(commandLine);
    manager->parse(text);
    return manager;
}

TEST(ZelkCommandlineZone, EnviSelectsTheServerAddress) {
    struct Case {
        std::string query;
        std::string envi;
        std::string serverUrl;
    } cases[] = {
        {"&envi=dev", "DEV", "https://dev-api.zelkgames.com"},
        {"&envi=DEV", "DEV", "https://dev-api.zelkgames.com"},
        {"&envi=Test", "TEST", "https://test-api.zelkgames.com"},
        {"&envi=sandbox", "SANDBOX", "https://sandbox-api.zelkgames.com"},
        {"&envi=%64ev", "DEV", "https://dev-api.zelkgames.com"},
        {"&envi=live", "LIVE", "https://api.zelkgames.com"},
        {"&envi=development", "DEVELOPMENT", "https://api.zelkgames.com"},
        {"&envi=", "", "https://api.zelkgames.com"},
        {"", "", "https://api.zelkgames.com"},
    };
    // "%64ev" is decoded before upper-casing, so it selects DEV; DEVELOPMENT matches no named zone
    // and falls to live, as do an empty and a missing envi.
    for (const Case& c : cases) {
        auto manager = parsed("agent zelklauncher:?app_id=1" + c.query);
        EXPECT_EQ(manager->getErrorCode(), 0) << c.query;
        EXPECT_EQ(manager->getEnvi(), c.envi) << c.query;
        EXPECT_EQ(manager->getServerUrl(), c.serverUrl) << c.query;
    }
}

TEST(ZelkCommandlineZone, AddressesAreSettings) {
    auto manager = managerFor("agent zelklauncher:?app_id=1&envi=test",
                              Settings::fromJsonText(R"({"sdk":{"serverUrl":{"test":"https://127.0.0.1:4443"}}})"));
    manager->parse("");
    EXPECT_EQ(manager->getServerUrl(), "https://127.0.0.1:4443");
}

TEST(ZelkCommandlineZone, TheFirstParseFixesTheZoneAndTheReducedReaderResetsIt) {
    std::string commandLine = "agent zelklauncher:?app_id=1&envi=dev";
    ZELKCommandlineManager manager([&commandLine] { return commandLine; }, Settings());
    manager.parse("");
    commandLine = "agent zelklauncher:?app_id=2&envi=sandbox";
    // app_id follows the new line, but the dev address stays, because the full parse applies the
    // zone only while no server address is set.
    manager.parse("");
    EXPECT_EQ(manager.getAppId(), "2");
    EXPECT_EQ(manager.getServerUrl(), "https://dev-api.zelkgames.com");
    // The reduced reader always re-applies the zone, so sandbox now wins.
    manager.readProcessCommandLine();
    EXPECT_EQ(manager.getEnvi(), "SANDBOX");
    EXPECT_EQ(manager.getServerUrl(), "https://sandbox-api.zelkgames.com");
    EXPECT_EQ(manager.getErrorCode(), 0);
}

TEST(ZelkCommandlineParse, StartPoint) {
    struct Case {
        std::string query;
        int startPoint;
        int errorCode;
    } cases[] = {
        {"", 5, 0},
        {"&start_point=", 5, 0},
        {"&start_point=7", 7, 0},
        {"&start_point=0", 0, 0},
        {"&start_point=-3", -3, 0},
        {"&start_point=12abc", 12, 0},
        {"&start_point=abc", 0, 4},
        {"&start_point=99999999999", 0, 4},
    };
    // Missing and empty values both give the default 5. std::stoi reads a leading number, so
    // "12abc" gives 12; "abc" and a value beyond a 32-bit int throw, which stores 4 and leaves the
    // start point at its initial 0.
    for (const Case& c : cases) {
        auto manager = parsed("agent zelklauncher:?app_id=1" + c.query);
        EXPECT_EQ(manager->getStartPoint(), c.startPoint) << c.query;
        EXPECT_EQ(manager->getErrorCode(), c.errorCode) << c.query;
    }
}

TEST(ZelkCommandlineParse, GamePicture) {
    struct Case {
        std::string query;
        std::string imageUrl;
        std::string gameUrl;
        bool isImageUrl;
    } cases[] = {
        {"&game_img_url=https%3A%2F%2Fcdn%2Fa.png", "https://cdn/a.png", "", true},
        {"&game_url=https%3A%2F%2Fgame", "", "https://game", false},
        {"&game_img_url=i&game_url=g", "i", "", true},
        {"", "", "", true},
    };
    // With both keys the image wins and game_url is ignored; with neither, the image address is
    // empty yet isImageUrl is still true.
    for (const Case& c : cases) {
        auto manager = parsed("agent zelklauncher:?app_id=1" + c.query);
        EXPECT_EQ(manager->getGameImageUrl(), c.imageUrl) << c.query;
        EXPECT_EQ(manager->getGameUrl(), c.gameUrl) << c.query;
        EXPECT_EQ(manager->isImageUrl(), c.isImageUrl) << c.query;
    }
}

TEST(ZelkCommandlineParse, FieldsAreDecodedAndTheFolderNameCleaned) {
    auto manager = parsed(
        "agent zelklauncher:?app_id=A%2B1&web_url=https%3A%2F%2Fw&game_name=Q%2FH%3Ai%2Al%3Fl%22s%3C%3E%7C%5C!"
        "&game_install_path=%2Fhome%2Fu%2FGames&invite_code=IN%20V&web_idp_token=tok%3D%3D");
    EXPECT_EQ(manager->getErrorCode(), 0);
    EXPECT_EQ(manager->getAppId(), "A+1");
    EXPECT_EQ(manager->getWebUrl(), "https://w");
    EXPECT_EQ(manager->getGameName(), "Q/H:i*l?l\"s<>|\\!");
    EXPECT_EQ(manager->getGameFolderName(), "QHills!");
    EXPECT_EQ(manager->getGameInstallPath(), "/home/u/Games");
    EXPECT_EQ(manager->getInviteCode(), "IN V");
    EXPECT_EQ(manager->getWebIdpToken(), "tok==");
}

TEST(ZelkCommandlineParse, ProgramPathQuotesAndBlanks) {
    struct Case {
        std::string commandLine;
        std::string appId;
        std::string gameName;
    } cases[] = {
        {"/opt/q/agent zelklauncher:?app_id=1&game_name=Hills", "1", "Hills"},
        {"\"/opt/My Games/agent\" zelklauncher:?app_id=2&game_name=Hills", "2", "Hills"},
        {"agent \"zelklauncher:?app_id=3&game_name=Quiet Hills\"", "3", "QuietHills"},
        {"\"/opt/unclosed zelklauncher:?app_id=4", "4", ""},
        {"agent", "", ""},
    };
    // An unclosed leading quote keeps the whole line, and a bare program name yields no app_id;
    // neither records an error.
    for (const Case& c : cases) {
        auto manager = parsed(c.commandLine);
        EXPECT_EQ(manager->getErrorCode(), 0) << c.commandLine;
        EXPECT_EQ(manager->getAppId(), c.appId) << c.commandLine;
        EXPECT_EQ(manager->getGameName(), c.gameName) << c.commandLine;
    }
}

TEST(ZelkCommandlineParse, ATextReplacesTheAppIdSegment) {
    // "app_id=1" up to the next '&' becomes the text, giving app_id=99&invite_code=X&envi=dev.
    auto manager = parsed("agent zelklauncher:?app_id=1&envi=dev", "app_id=99&invite_code=X");
    EXPECT_EQ(manager->getErrorCode(), 0);
    EXPECT_EQ(manager->getAppId(), "99");
    EXPECT_EQ(manager->getInviteCode(), "X");
    EXPECT_EQ(manager->getEnvi(), "DEV");

    auto withoutAppId = parsed("agent zelklauncher:?envi=dev", "app_id=5");
    EXPECT_EQ(withoutAppId->getErrorCode(), 4);
}

TEST(ZelkCommandlineParse, TheUrlKeepsTheColonAfterItsLeadingWord) {
    struct Case {
        std::string commandLine;
        std::string url;
    } cases[] = {
        {"agent zelklauncher:?app_id=1&envi=dev", "zelklauncher:?app_id=1&envi=dev"},
        {"agent zelklauncher:?envi=dev&app_id=1", "zelklauncher:?app_id=1&envi=dev"},
        {"agent https://host/path?app_id=1", "https://host/path?app_id=1"},
    };
    // The expected text lists query keys in sorted order, and the link without "//" regains the
    // colon after its leading word.
    for (const Case& c : cases) {
        auto manager = managerFor(c.commandLine);
        EXPECT_EQ(manager->getCommandLineUrl(), c.url) << c.commandLine;  // parses on first use
    }
}

TEST(ZelkCommandlineParse, ProcessCommandLineQuotesArgumentsWithBlanks) {
    const std::string line = ZELKCommandlineManager::processCommandLine();
    const std::string self = Platform::Misc::getCurrentExecutablePath();
    const std::string expectedStart = self.find(' ') == std::string::npos ? self : "\"" + self + "\"";
    EXPECT_EQ(line.substr(0, expectedStart.size()), expectedStart);
}

}  // namespace
}  // namespace ZELK::Core
