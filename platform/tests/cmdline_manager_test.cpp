/*
 * Drives LauncherCommandlineManager through a lambda that hands it argument lists. The tests check
 * how it picks the start link among the arguments, how parse checks and decodes each query value,
 * and how later parses with server text merge into earlier state. They also check how the link and
 * extras are rebuilt for the next process; the rebuilt text is fed back through
 * SchemePipe::commandArguments and a fresh manager and must give the same arguments and options.
 * Further cases cover the shortcut target, the language code from a locale tag or the live
 * environment, the raw app id scan and the process-wide instance.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/url.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/scheme_pipe.h"

namespace {

using ZELK::Core::LauncherCommandlineManager;
using Args = std::vector<std::string>;

// A manager whose process arguments are `args` (after the program name).
struct Manager {
    // The lambda captures this and copies args on each call, so assigning m.args between parses
    // changes what the next parse reads; args is declared first and is built before the manager.
    explicit Manager(Args args) : args(std::move(args)), manager([this] { return this->args; }) {}
    Args args;
    LauncherCommandlineManager manager;
};

// A manager parsed once from a single start-link argument.
struct Parsed : Manager {
    // An empty server text leaves the start link as the only source of options.
    explicit Parsed(const std::string& link) : Manager(Args{link}) { manager.parse(""); }
};

TEST(CmdlineFindLinkTest, LastLinkWinsAndOtherArgumentsAreExtras) {
    struct Case {
        Args args;
        std::string link;
        Args extras;
    };
    // A "zelklauncher:" argument is never an extra, while each "zelk:" one stays an extra even
    // after being rewritten into the link; with several candidates the last one is the link.
    const std::vector<Case> cases = {
        {{"zelklauncher:?app_id=1", "zelklauncher:?app_id=2"}, "zelklauncher:?app_id=2", {}},
        {{"-a", "zelklauncher:?app_id=1", "b c"}, "zelklauncher:?app_id=1", {"-a", "b c"}},
        // The legacy scheme is rewritten and still travels on as an extra.
        {{"zelk:?app_id=1"}, "zelklauncher:?app_id=1", {"zelk:?app_id=1"}},
        {{"zelk:?app_id=1", "x", "zelk:?app_id=2"}, "zelklauncher:?app_id=2",
         {"zelk:?app_id=1", "x", "zelk:?app_id=2"}},
        // A "zelklauncher:" argument hides every "zelk:" one.
        {{"zelk:?app_id=1", "zelklauncher:?app_id=3"}, "zelklauncher:?app_id=3", {"zelk:?app_id=1"}},
        {{"plain", "words"}, "", {"plain", "words"}},
        {{}, "", {}},
    };
    for (const auto& c : cases) {
        Manager m(c.args);
        EXPECT_EQ(m.manager.readCommandLineArguments(), c.link) << c.args.size();
        EXPECT_EQ(m.manager.getExtraArguments(), c.extras) << c.link;
    }
}

TEST(CmdlineParseTest, AppIdIsDecodedCheckedAndFirstOccurrenceWins) {
    struct Case {
        std::string link;
        std::string appId;
        int error;
    };
    // Literal quotes and blanks in the raw value are dropped, while the same characters written as
    // %22 and %20 survive decoding and fail the check. 64 characters pass and 65 fail; a failed id
    // leaves the id empty and error code 4, while a missing app_id is no error.
    const std::vector<Case> cases = {
        {"zelklauncher:?app_id=1&app_id=2", "1", 0},
        {"zelklauncher:?app_id=Sky.v2_b-1", "Sky.v2_b-1", 0},
        {"zelklauncher:?app_id=%41b", "Ab", 0},
        {"zelklauncher:?x=1", "", 0},
        {"zelklauncher:?app_id=\"4 2\"", "42", 0},  // quotes and blanks are dropped
        {"zelklauncher:?app_id=" + std::string(64, '7'), std::string(64, '7'), 0},
        // Anything that could steer a key, file or command fails the parse.
        {"zelklauncher:?app_id=" + std::string(65, '7'), "", 4},
        {"zelklauncher:?app_id=1001%22%20--purge-all%20%22", "", 4},
        {"zelklauncher:?app_id=My%20App%26", "", 4},
        {"zelklauncher:?app_id=a%2Fb", "", 4},
        {"zelklauncher:?app_id=a%5Cb", "", 4},
        {"zelklauncher:?app_id=..", "", 4},
        {"zelklauncher:?app_id=-x", "", 4},
        {"zelklauncher:?app_id=%C3%A9", "", 4},
        {"zelklauncher:?app_id=a%0Ab", "", 4},
    };
    for (const auto& c : cases) {
        Parsed p(c.link);
        EXPECT_EQ(p.manager.getAppId(), c.appId) << c.link;
        EXPECT_EQ(p.manager.getErrorCode(), c.error) << c.link;
    }
}

TEST(CmdlineParseTest, EnviSelectsBaseAddressesAndSuffixes) {
    struct Case {
        std::string envi;
        std::string expected;
        std::string web;
        std::string log;
    };
    // The envi value is lowercased, and "prod" and an empty value both select the live addresses
    // with no suffix; a named environment prefixes each base host with "<envi>-".
    const std::vector<Case> cases = {
        {"Sandbox", "sandbox", "https://sandbox-launcher.zelkgames.com", "https://sandbox-launcher-log.zelkgames.com"},
        {"dev", "dev", "https://dev-launcher.zelkgames.com", "https://dev-launcher-log.zelkgames.com"},
        {"TEST", "test", "https://test-launcher.zelkgames.com", "https://test-launcher-log.zelkgames.com"},
        {"prod", "", "https://launcher.zelkgames.com", "https://launcher-log.zelkgames.com"},
        {"", "", "https://launcher.zelkgames.com", "https://launcher-log.zelkgames.com"},
    };
    for (const auto& c : cases) {
        Parsed p("zelklauncher:?app_id=1&game_name=Sky&game_install_path=SkyDir&envi=" + c.envi);
        EXPECT_EQ(p.manager.getEnvi(), c.expected) << c.envi;
        EXPECT_EQ(p.manager.getWebBaseUrl(), c.web) << c.envi;
        EXPECT_EQ(p.manager.getLogUploadBaseUrl(), c.log) << c.envi;
        // The folder name and install path take "-<envi>", so "dev" gives "Sky-dev" and
        // "SkyDir-dev"; the live case adds nothing.
        const std::string suffix = c.expected.empty() ? "" : "-" + c.expected;
        EXPECT_EQ(p.manager.getGameFolderName(), "Sky" + suffix) << c.envi;
        EXPECT_EQ(p.manager.getGameInstallPath(), "SkyDir" + suffix) << c.envi;
    }
}

TEST(CmdlineParseTest, SettingsReplaceTheBaseAddressOfAnEnvironment) {
    // Each table maps an environment to a base address, with "live" standing for the empty envi;
    // only that one address is replaced, so the dev case keeps the default log address and the
    // live case keeps the default web address.
    const auto settings = ZELK::Core::Settings::fromJsonText(
        R"({"launcher": {"webBaseUrl": {"dev": "https://127.0.0.1:8443"},
                         "logUploadBaseUrl": {"live": "https://127.0.0.1:9443"}}})");
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"dev", "https://127.0.0.1:8443", "https://dev-launcher-log.zelkgames.com"},
        {"", "https://launcher.zelkgames.com", "https://127.0.0.1:9443"},
    };
    for (const auto& [envi, web, log] : cases) {
        Args args{"zelklauncher:?app_id=1&envi=" + envi};
        // This constructor also takes the settings; the lambda reads args by reference, and args
        // outlives the parse.
        LauncherCommandlineManager manager([&args] { return args; }, settings);
        manager.parse("");
        EXPECT_EQ(manager.getWebBaseUrl(), web) << envi;
        EXPECT_EQ(manager.getLogUploadBaseUrl(), log) << envi;
    }
}

TEST(CmdlineParseTest, EnviIsFixedByTheFirstParse) {
    Manager m({"zelklauncher:?app_id=1"});
    m.manager.parse("");
    // The server text updates the app id, but its envi is ignored: the environment and its base
    // addresses stay as the first parse set them.
    m.manager.parse("app_id=2&envi=dev");
    EXPECT_EQ(m.manager.getAppId(), "2");
    EXPECT_EQ(m.manager.getEnvi(), "");
    EXPECT_EQ(m.manager.getWebBaseUrl(), "https://launcher.zelkgames.com");
}

TEST(CmdlineParseTest, GameNameBecomesFolderNameWithoutForbiddenCharacters) {
    // The name is decoded and kept whole, while the folder name drops backslash, slash, colon,
    // star, question mark, quote, angle brackets and bar. The first row also sets envi, so "My
    // Game:?" gives "My Game-dev", and "../.." loses only its slashes.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"My%20Game:%3F&envi=dev", "My Game:?", "My Game-dev"},
        {"a%5Cb%2Fc%3Ad%2Ae%3Ff%22g%3Ch%3Ei%7Cj", "a\\b/c:d*e?f\"g<h>i|j", "abcdefghij"},
        {"..%2F..", "../..", "...."},
        {"%3A%3F", ":?", ""},  // nothing left: no suffix either
    };
    for (const auto& [raw, name, folder] : cases) {
        Parsed p("zelklauncher:?app_id=1&game_name=" + raw);
        EXPECT_EQ(p.manager.getErrorCode(), 0) << raw;
        EXPECT_EQ(p.manager.getGameName(), name) << raw;
        EXPECT_EQ(p.manager.getGameFolderName(), folder) << raw;
    }
}

TEST(CmdlineParseTest, FlagsAndMarketId) {
    struct Case {
        std::string query;
        bool devMode;
        bool multiple;
        bool instant;
        std::string market;
    };
    // In the second row the three flags read differently: dev_mode counts "untrue" as set, while
    // the other two refuse "1" and "yes". A lowercase "null" market id counts as absent, yet
    // "NULL" is kept.
    const std::vector<Case> cases = {
        {"dev_mode=TRUE&multiple_execution=ON&game_instant_execution=True&market_app_id=com.x_y-1", true,
         true, true, "com.x_y-1"},
        {"dev_mode=untrue&multiple_execution=1&game_instant_execution=yes&market_app_id=null", true, false,
         false, ""},
        {"dev_mode=false&multiple_execution=off&market_app_id=NULL", false, false, false, "NULL"},
        // Outside [A-Za-z0-9._-] the market id is not used at all.
        {"market_app_id=a%2Fb", false, false, false, ""},
        {"market_app_id=a/b", false, false, false, ""},
        {"market_app_id=x%0Ay", false, false, false, ""},
    };
    for (const auto& c : cases) {
        Parsed p("zelklauncher:?app_id=1&" + c.query);
        EXPECT_EQ(p.manager.isDevMode(), c.devMode) << c.query;
        EXPECT_EQ(p.manager.isMultipleExecution(), c.multiple) << c.query;
        EXPECT_EQ(p.manager.isGameInstantExecution(), c.instant) << c.query;
        EXPECT_EQ(p.manager.getMarketAppId(), c.market) << c.query;
    }
}

TEST(CmdlineParseTest, ImageUrlKeepsTheFieldOfTheBranchNotTaken) {
    Manager m({"zelklauncher:?app_id=1&game_img_url=https%3A%2F%2Fimg%2Fa.png"});
    m.manager.parse("");
    EXPECT_TRUE(m.manager.isGameImgUrl());
    EXPECT_EQ(m.manager.getGameImgUrl(), "https://img/a.png");

    // Reassigning args makes the next parse read a new link; with only game_url the flag turns
    // false and the image address from the first parse stays.
    m.args = {"zelklauncher:?app_id=1&game_url=https%3A%2F%2Fgame"};
    m.manager.parse("");
    EXPECT_FALSE(m.manager.isGameImgUrl());
    EXPECT_EQ(m.manager.getGameUrl(), "https://game");
    EXPECT_EQ(m.manager.getGameImgUrl(), "https://img/a.png");

    // With neither key the image branch is taken again and empties its own field, while the game
    // address from the second parse is left.
    m.args = {"zelklauncher:?app_id=1"};
    m.manager.parse("");
    EXPECT_TRUE(m.manager.isGameImgUrl());
    EXPECT_EQ(m.manager.getGameImgUrl(), "");
    EXPECT_EQ(m.manager.getGameUrl(), "https://game");
}

TEST(CmdlineParseTest, CustomPathAndErrorCodeStaySet) {
    Manager m({"zelklauncher:?app_id=1&game_install_path_type=custom_path&start_point=x"});
    m.manager.parse("");
    EXPECT_TRUE(m.manager.isCustomPath());
    EXPECT_EQ(m.manager.getErrorCode(), 4);
    // This link is valid, yet error code 4 from the failed start_point of the first parse remains;
    // the path type is matched regardless of case.
    m.args = {"zelklauncher:?app_id=1&game_install_path_type=Custom_Path"};
    m.manager.parse("");
    EXPECT_TRUE(m.manager.isCustomPath());
    EXPECT_EQ(m.manager.getErrorCode(), 4);
}

TEST(CmdlineParseTest, StartPoint) {
    // With no start_point the value is 5; a leading number is read and the rest ignored, so
    // "12abc" gives 12, and negatives pass. A value with no leading number, or one beyond int,
    // fails with error 4 and leaves 0.
    const std::vector<std::tuple<std::string, int, int>> cases = {
        {"", 5, 0},
        {"&start_point=3", 3, 0},
        {"&start_point=-2", -2, 0},
        {"&start_point=12abc", 12, 0},
        {"&start_point=abc", 0, 4},
        {"&start_point=99999999999", 0, 4},
    };
    for (const auto& [query, point, error] : cases) {
        Parsed p("zelklauncher:?app_id=1" + query);
        EXPECT_EQ(p.manager.getStartPoint(), point) << query;
        EXPECT_EQ(p.manager.getErrorCode(), error) << query;
    }
    // Absent on a later parse: the earlier value stays.
    Manager m({"zelklauncher:?app_id=1&start_point=2"});
    m.manager.parse("");
    m.manager.parse("app_id=1");
    EXPECT_EQ(m.manager.getStartPoint(), 2);
}

TEST(CmdlineParseTest, FailedStartPointLeavesLaterFieldsUnset) {
    // The parse handles fields in turn and stops at the failing start_point: earlier fields keep
    // their values, while folder name, shortcut link, dev mode and market id stay at their
    // defaults.
    Parsed p("zelklauncher:?app_id=1&game_name=Sky&start_point=abc&shortcut_link=zelklauncher%3A%3Fapp_id%3D1"
             "&dev_mode=true&market_app_id=9&invite_code=I");
    EXPECT_EQ(p.manager.getErrorCode(), 4);
    EXPECT_EQ(p.manager.getGameName(), "Sky");
    EXPECT_EQ(p.manager.getInviteCode(), "I");  // step before the start point
    EXPECT_EQ(p.manager.getGameFolderName(), "");
    EXPECT_FALSE(p.manager.hasShortcutLink());
    EXPECT_FALSE(p.manager.isDevMode());
    EXPECT_EQ(p.manager.getMarketAppId(), "");
}

TEST(CmdlineParseTest, LinkValuesNeverLeaveTheInstallRoot) {
    struct Case {
        std::string query;
        bool accepted;
        std::string installPath;  // with envi "dev"
    };
    // Only a relative path of plain segments passes, and the suffix goes on the whole path, so
    // "Games/Sky" gives "Games/Sky-dev". A "." or ".." segment, backslashes, a leading slash or
    // drive, a leading "-" or a control character fails with 4 and empties both install path and
    // folder name; game_name values of those kinds fail the same way.
    const std::vector<Case> cases = {
        {"game_install_path=Sky", true, "Sky-dev"},
        {"game_install_path=Games%2FSky", true, "Games/Sky-dev"},
        {"game_install_path=..", false, ""},
        {"game_install_path=.", false, ""},
        {"game_install_path=..%2Fx", false, ""},
        {"game_install_path=a%2F..%2F..%2Fb", false, ""},
        {"game_install_path=a%5C..%5Cb", false, ""},
        {"game_install_path=%2Fetc", false, ""},
        {"game_install_path=C%3A%5CGames", false, ""},
        {"game_install_path=-rf", false, ""},
        {"game_install_path=a%0Ab", false, ""},
        {"game_name=..", false, ""},
        {"game_name=.", false, ""},
        {"game_name=-x", false, ""},
        {"game_name=a%01b", false, ""},
    };
    for (const auto& c : cases) {
        Parsed p("zelklauncher:?app_id=1&envi=dev&" + c.query);
        EXPECT_EQ(p.manager.getErrorCode(), c.accepted ? 0 : 4) << c.query;
        EXPECT_EQ(p.manager.getGameInstallPath(), c.installPath) << c.query;
        if (!c.accepted) {
            EXPECT_EQ(p.manager.getGameFolderName(), "") << c.query;
        }
    }
}

TEST(CmdlineParseTest, ServerCommandLineReplacesTheAppIdPair) {
    struct Case {
        std::string link;
        std::string server;
        std::string appId;
        std::string gameName;
        int error;
    };
    // Server values replace the link's key by key, so a server text with only app_id keeps the
    // link's game_name. A link without app_id fails with 4 and takes nothing from the server text.
    const std::vector<Case> cases = {
        {"zelklauncher:?envi=dev&app_id=1&game_name=A", "app_id=9&game_name=B", "9", "B", 0},
        {"zelklauncher:?app_id=1&game_name=A", "app_id=9", "9", "A", 0},
        {"zelklauncher:?app_id=1", "app_id=2&game_name=B", "2", "B", 0},
        {"zelklauncher:?envi=dev", "app_id=2", "", "", 4},
    };
    for (const auto& c : cases) {
        Manager m({c.link});
        m.manager.parse(c.server);
        EXPECT_EQ(m.manager.getErrorCode(), c.error) << c.link;
        EXPECT_EQ(m.manager.getAppId(), c.appId) << c.link;
        EXPECT_EQ(m.manager.getGameName(), c.gameName) << c.link;
    }
}

TEST(CmdlineParseTest, NoLinkParsesAsEmpty) {
    Manager m({"--flag"});
    m.manager.parse("");
    EXPECT_EQ(m.manager.getErrorCode(), 0);
    EXPECT_EQ(m.manager.getAppId(), "");
    EXPECT_EQ(m.manager.getEnvi(), "");
    // The start point falls back to 5 when no link is present.
    EXPECT_EQ(m.manager.getStartPoint(), 5);
}

TEST(CmdlineNextProcessTest, CommandTextSortsKeysAndAppendsOneMarker) {
    struct Case {
        Args args;
        std::string text;
        Args arguments;
    };
    // The link comes first with its keys in ascending order and one "&dummy=not_use" at the end,
    // after any exact marker pairs are removed; "dummy=not_used" is a different pair and stays. A
    // bare "zelklauncher:" or "zelklauncher:?" gets the marker without "?", and a blank always
    // follows the link, even with no extras.
    const std::vector<Case> cases = {
        {{"zelklauncher:?start_point=5&app_id=7&envi=dev"},
         "zelklauncher:?app_id=7&envi=dev&start_point=5&dummy=not_use ",
         {"zelklauncher:?app_id=7&envi=dev&start_point=5&dummy=not_use"}},
        {{"zelklauncher:?app_id=1&dummy=not_use"}, "zelklauncher:?app_id=1&dummy=not_use ",
         {"zelklauncher:?app_id=1&dummy=not_use"}},
        {{"zelklauncher:?app_id=1&dummy=not_use&dummy=not_use&web_idp_token=T%20K"},
         "zelklauncher:?app_id=1&web_idp_token=T%20K&dummy=not_use ",
         {"zelklauncher:?app_id=1&web_idp_token=T%20K&dummy=not_use"}},
        // A value that merely starts like the marker stays whole.
        {{"zelklauncher:?app_id=1&dummy=not_used&z=1"}, "zelklauncher:?app_id=1&dummy=not_used&z=1&dummy=not_use ",
         {"zelklauncher:?app_id=1&dummy=not_used&z=1&dummy=not_use"}},
        {{"a", "zelklauncher:?app_id=1", "b"}, "zelklauncher:?app_id=1&dummy=not_use a b",
         {"zelklauncher:?app_id=1&dummy=not_use", "a", "b"}},
        {{"zelk:?app_id=1"}, "zelklauncher:?app_id=1&dummy=not_use zelk:?app_id=1",
         {"zelklauncher:?app_id=1&dummy=not_use", "zelk:?app_id=1"}},
        // Only the scheme word: still produced, without failing.
        {{"zelklauncher:"}, "zelklauncher:&dummy=not_use ", {"zelklauncher:&dummy=not_use"}},
        {{"zelklauncher:?"}, "zelklauncher:&dummy=not_use ", {"zelklauncher:&dummy=not_use"}},
        // Extras that a plain blank join would split or merge are quoted.
        {{"zelk:?app_id=1&game_name=Two Words"},
         "zelklauncher:?app_id=1&game_name=TwoWords&dummy=not_use \"zelk:?app_id=1&game_name=Two Words\"",
         {"zelklauncher:?app_id=1&game_name=TwoWords&dummy=not_use", "zelk:?app_id=1&game_name=Two Words"}},
        {{"zelklauncher:?app_id=1", "tail&dummy=not_use"}, "zelklauncher:?app_id=1&dummy=not_use tail&dummy=not_use",
         {"zelklauncher:?app_id=1&dummy=not_use", "tail&dummy=not_use"}},
        {{"zelklauncher:?app_id=1", "x&dummy=not_use y", "z"},
         "zelklauncher:?app_id=1&dummy=not_use \"x&dummy=not_use y\" z",
         {"zelklauncher:?app_id=1&dummy=not_use", "x&dummy=not_use y", "z"}},
        {{"zelklauncher:?app_id=1", "say \"hi\"", "", "dir\\", "a b\\", "q\\\"r"},
         "zelklauncher:?app_id=1&dummy=not_use \"say \\\"hi\\\"\" \"\" dir\\ \"a b\\\\\" \"q\\\\\\\"r\"",
         {"zelklauncher:?app_id=1&dummy=not_use", "say \"hi\"", "", "dir\\", "a b\\", "q\\\"r"}},
    };
    // An extra is quoted when it is empty or holds a blank or quote. Inside quotes each quote gets
    // a backslash, and backslashes are doubled only before a quote or the closing quote, so an
    // unquoted trailing backslash stays single. The marker is removed only from the link, never
    // from an extra, and the rewritten link loses raw blanks ("Two Words" becomes "TwoWords")
    // while the extra keeps them.
    for (const auto& c : cases) {
        Manager m(c.args);
        // No parse yet: the text parses on demand.
        EXPECT_EQ(m.manager.getLauncherCommandLine(), c.text) << c.args[0];
        EXPECT_EQ(m.manager.getLauncherArguments(), c.arguments) << c.args[0];
        // The agent starts the next program with what the text stands for:
        // the very arguments the sender held.
        EXPECT_EQ(ZELK::Platform::SchemePipe::commandArguments(c.text), c.arguments) << c.text;
    }
}

// The HTTP layer and the command-line manager read a link through one URL
// type, so the text the next program gets is the URL's own text form.
TEST(CmdlineNextProcessTest, LinkReadsTheSameThroughTheUrlAndTheManager) {
    struct Case {
        std::string link;
        std::string urlText;   // Core::URL(link).toString()
        std::string nextLink;  // the next program's link argument
        std::string webUrl;    // decoded by the manager
    };
    const std::vector<Case> cases = {
        // A trailing "/" keeps an empty segment only right after the host.
        {"zelklauncher://open/?app_id=7", "zelklauncher://open/?app_id=7",
         "zelklauncher://open/?app_id=7&dummy=not_use", ""},
        {"zelklauncher://open/a/?app_id=7", "zelklauncher://open/a?app_id=7",
         "zelklauncher://open/a?app_id=7&dummy=not_use", ""},
        // Empty keys are dropped, a key without "=" has the empty value.
        {"zelklauncher:?=x&&app_id=7&flag", "zelklauncher?app_id=7&flag=", "zelklauncher:?app_id=7&flag=&dummy=not_use",
         ""},
        // Of a repeated key the first wins.
        {"zelklauncher:?app_id=7&app_id=8&web_url=a&web_url=b", "zelklauncher?app_id=7&web_url=a",
         "zelklauncher:?app_id=7&web_url=a&dummy=not_use", "a"},
        // Encoded separators stay encoded on the way and decode only when read.
        {"zelklauncher:?web_url=https%3A%2F%2Fh%2Fp%3Fq%3D1%26r%3D2%23f&app_id=7",
         "zelklauncher?app_id=7&web_url=https%3A%2F%2Fh%2Fp%3Fq%3D1%26r%3D2%23f",
         "zelklauncher:?app_id=7&web_url=https%3A%2F%2Fh%2Fp%3Fq%3D1%26r%3D2%23f&dummy=not_use",
         "https://h/p?q=1&r=2#f"},
        // Raw separators inside a value are not taken for the link's own.
        {"zelklauncher:?app_id=7&web_url=x://y:1/z?w", "zelklauncher?app_id=7&web_url=x://y:1/z?w",
         "zelklauncher:?app_id=7&web_url=x://y:1/z?w&dummy=not_use", "x://y:1/z?w"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const ZELK::Core::URL url(c.link);
        EXPECT_EQ(url.toString(), c.urlText);
        Parsed p(c.link);
        ASSERT_EQ(p.manager.getErrorCode(), 0);
        // The next link keeps the "zelklauncher:" colon that the URL's text drops, and carries
        // each value still encoded as in the raw link.
        EXPECT_EQ(p.manager.getLauncherArguments().front(), c.nextLink);
        // The manager's app id equals the URL's raw value decoded afterwards, so both readers
        // agree on first-wins and empty-key handling.
        EXPECT_EQ(p.manager.getAppId(), ZELK::Core::urlDecode(url.getQueryParameter("app_id")));
        EXPECT_EQ(p.manager.getWebUrl(), c.webUrl);
        // The next program reads the same link again.
        Parsed next(c.nextLink);
        // Reparsing the next link gives it back unchanged: the marker is not added twice and the
        // keys are already in order.
        EXPECT_EQ(next.manager.getLauncherArguments().front(), c.nextLink);
    }
}

TEST(CmdlineNextProcessTest, RebuiltLinkParsesToTheSameOptions) {
    Parsed first("zelklauncher:?game_name=My%20Game&app_id=7&envi=dev&start_point=3&dev_mode=true");
    // The second manager reads only the rebuilt link, so each option checked below must survive
    // the rebuild.
    Parsed second(first.manager.getLauncherArguments().front());
    EXPECT_EQ(second.manager.getAppId(), "7");
    EXPECT_EQ(second.manager.getGameName(), "My Game");
    EXPECT_EQ(second.manager.getEnvi(), "dev");
    EXPECT_EQ(second.manager.getStartPoint(), 3);
    EXPECT_TRUE(second.manager.isDevMode());
    // Equal command lines show that rebuilding an already rebuilt link changes nothing.
    EXPECT_EQ(second.manager.getLauncherCommandLine(), first.manager.getLauncherCommandLine());
}

// Arbitrary links built from the characters that matter to the parser: the
// manager never throws, and the next program reads the same app id and query.
TEST(CmdlineNextProcessTest, AnyLinkSurvivesTheRoundTrip) {
    // The pieces mix separators, scheme words, a bare "%", quotes, blanks and the marker, so each
    // round tests splitting, decoding and marker removal against one another.
    const std::vector<std::string> pieces = {"zelklauncher:", "zelk:", "?", "&", "=", "#", "/", "//", ":",
                                             "%", "2F", "%3A", "app_id", "envi", "x", " ", "\"", "dummy=not_use"};
    // A fixed seed makes every run build the same links, so a failure can be reproduced from the
    // printed link.
    std::mt19937 random(20240613);
    for (int round = 0; round < 2000; ++round) {
        std::string link = "zelklauncher:?app_id=7&";
        // From zero to eleven pieces follow the fixed prefix, whose app_id comes first and so is
        // the one that counts under first-wins.
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) link += pieces[random() % pieces.size()];
        Manager first({link});
        first.manager.parse("");
        std::vector<std::string> arguments;
        // The assignment sits inside ASSERT_NO_THROW so its result can feed the second manager.
        ASSERT_NO_THROW(arguments = first.manager.getLauncherArguments()) << link;
        ASSERT_NO_THROW(first.manager.getLauncherCommandLine()) << link;
        ASSERT_EQ(first.manager.getErrorCode(), 0) << link;

        Manager second({arguments.front()});
        second.manager.parse("");
        EXPECT_EQ(second.manager.getErrorCode(), 0) << link << " -> " << arguments.front();
        EXPECT_EQ(second.manager.getAppId(), first.manager.getAppId()) << link << " -> " << arguments.front();
        EXPECT_EQ(second.manager.getLauncherArguments(), arguments) << link;
    }
}

TEST(CmdlineShortcutTest, Target) {
    // Without shortcut_link or market id the target is the built link, whose start point is always
    // 5 and whose envi key stays even when empty; a market id builds a launch link of the other
    // scheme instead. A shortcut_link beats both only when it decodes to a "zelklauncher:?" link
    // or the other scheme's "://" form without control characters. An app id that decodes to hold
    // "&" is left out of the built link.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"app_id=7&envi=dev", "zelklauncher:?app_id=7&start_point=5&envi=dev"},
        {"app_id=7&start_point=2", "zelklauncher:?app_id=7&start_point=5&envi="},
        {"app_id=7&market_app_id=123", "googleplaygames://launch/?pid=2&id=123"},
        {"app_id=7&market_app_id=123&shortcut_link=zelklauncher%3A%3Fapp_id%3D9", "zelklauncher:?app_id=9"},
        {"app_id=7&shortcut_link=googleplaygames%3A%2F%2Flaunch%2F%3Fid%3D1", "googleplaygames://launch/?id=1"},
        // Links from elsewhere are not used: the built target stands.
        {"app_id=7&shortcut_link=https%3A%2F%2Fexample.com", "zelklauncher:?app_id=7&start_point=5&envi="},
        {"app_id=7&shortcut_link=zelklauncher%3Aapp_id%3D1", "zelklauncher:?app_id=7&start_point=5&envi="},
        {"app_id=7&shortcut_link=zelklauncher%3A%3Fa%0AExec%3Dx", "zelklauncher:?app_id=7&start_point=5&envi="},
        // An app id that would add keys to the built link is refused.
        {"app_id=7%26start_point%3D1", "zelklauncher:?app_id=&start_point=5&envi="},
    };
    for (const auto& [query, target] : cases) {
        Parsed p("zelklauncher:?" + query);
        EXPECT_EQ(p.manager.getShortcutLink(), target) << query;
        // Expected true exactly when a shortcut_link was given and accepted; a refused one leaves
        // the built target, which in these rows holds "app_id=7".
        EXPECT_EQ(p.manager.hasShortcutLink(), query.find("shortcut_link") != std::string::npos &&
                                                   target.find("app_id=7") == std::string::npos)
            << query;
    }
}

TEST(CmdlineLanguageTest, CodeFromSystemLanguage) {
    // Hans, CN or SG give the simplified code; Hant, TW, HK or a bare "zh" give the traditional
    // one. Any other tag keeps only its language part, with "-" or "_" as separator, and an empty
    // tag gives empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"zh-Hans-CN", "zh-hans"}, {"zh-CN", "zh-hans"}, {"zh_SG", "zh-hans"}, {"zh-Hans", "zh-hans"},
        {"zh-Hant-TW", "zh-hant"}, {"zh-TW", "zh-hant"}, {"zh-HK", "zh-hant"}, {"zh", "zh-hant"},
        {"en-US", "en"},           {"pt_BR", "pt"},      {"ar-SA", "ar"},      {"", ""},
    };
    for (const auto& [tag, code] : cases) {
        EXPECT_EQ(LauncherCommandlineManager::languageCodeFor(tag), code) << tag;
    }
}

// The code follows the system language at the time of the call.
TEST(CmdlineLanguageTest, CodeFromTheRunningSystem) {
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"LC_ALL", "LANGUAGE"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("LANGUAGE", "", 1);
    // The "C" locale names no language and maps to "en".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"zh_TW.UTF-8", "zh-hant"}, {"zh_CN.UTF-8", "zh-hans"}, {"pt_BR.UTF-8", "pt"}, {"C", "en"},
    };
    Manager m({});
    for (const auto& [locale, code] : cases) {
        ::setenv("LC_ALL", locale.c_str(), 1);
        // One manager answers every case, so the code must be read from the environment on each
        // call.
        EXPECT_EQ(m.manager.getLanguage(), code) << locale;
    }
    for (const auto& [name, value] : saved) {
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
}

TEST(CmdlineAppIdTest, RawValueFromCommandLine) {
    // "app_id=" preceded by a letter is skipped, as with "myapp_id=" and "xapp_id="; the value
    // runs to the next "&", blank or quote and comes back raw, so "%41" stays encoded.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"app_id=5", "5"},
        {"zelklauncher:?x=1&app_id=7&y=2", "7"},
        {"zelklauncher:?app_id=7 -extra", "7"},
        {"\"C:/x/helper\" \"zelklauncher:?app_id=9\"", "9"},
        {"zelklauncher:?myapp_id=3&app_id=4", "4"},
        {"xapp_id=1", ""},
        {"zelklauncher:?app_id=%41", "%41"},
        {"zelklauncher:?app_id=", ""},
        {"", ""},
    };
    for (const auto& [text, appId] : cases) {
        EXPECT_EQ(LauncherCommandlineManager::getAppIdFromCommandLine(text), appId) << text;
        // Widening each char one by one is exact here because every text is ASCII.
        const std::wstring wide(text.begin(), text.end());
        EXPECT_EQ(LauncherCommandlineManager::getAppIdFromCommandLine(wide), std::wstring(appId.begin(), appId.end()))
            << text;
    }
}

TEST(CmdlineProcessTest, ProcessArgumentsLeaveOutTheProgramName) {
    const Args arguments = LauncherCommandlineManager::processArguments();
    Args expected = ::testing::internal::GetArgvs();  // main's argv as the test program got it
    ASSERT_FALSE(expected.empty());
    // Dropping argv[0] makes the list comparable with processArguments, which leaves out the
    // program name.
    expected.erase(expected.begin());
    EXPECT_EQ(arguments, expected);
    // The process-wide instance reads the same arguments.
    auto& instance = ZELK::Core::Singleton<LauncherCommandlineManager>::getInstance();
    instance.readCommandLineArguments();
    // Equality needs every argument to come back as an extra, so it holds only while the test
    // program gets no "zelklauncher:" argument.
    EXPECT_EQ(instance.getExtraArguments(), arguments);
}

}  // namespace
