/*
 * Checks the zone file reader: a missing file is created with the default zone, a zone text is
 * read in upper case, and a file with a faulty or missing zone gives "REAL". In every one of those
 * cases an error line is logged and the file is left unchanged. A file that cannot be created
 * throws, and the message starts with the save error line.
 */
#include "remote_agent/configuration_xml.h"
#include "remote_agent/tests/support/remote_test_server.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ZELK::RemoteAgentTest::agentLogText;

TEST(ConfigurationXmlTest, CreatesTheDefaultFileExactly) {
    ZELK::TestSupport::TempDir dir("cfg");
    const fs::path file = dir / "config.xml";
    // The created file holds "real", which getZone returns upper-cased as "REAL".
    EXPECT_EQ(ConfigurationXML(file.string()).getZone(), "REAL");
    EXPECT_EQ(ZELK::TestSupport::readFile(file), "<properties>\n    <zone>real</zone>\n</properties>\n");
    // A single entry in the folder means the save left no temporary file beside config.xml.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST(ConfigurationXmlTest, ZoneTextsAndFaultyFilesWhichAreLeftAlone) {
    const struct {
        const char* content;
        const char* zone;
        const char* logged;  // a part of the error line, or "" for none
    } cases[] = {
        {"<properties><zone>sandbox</zone></properties>", "SANDBOX", ""},
        {"<properties>\n  <zone>Dev</zone>\n</properties>\n", "DEV", ""},
        {"<properties><zone>live</zone></properties>", "LIVE", ""},
        {"<properties><other>test</other></properties>", "REAL", "no zone text"},
        {"<properties><zone/></properties>", "REAL", "no zone text"},
        {"<settings><zone>test</zone></settings>", "REAL", "no zone text"},
        {"<properties><zone>test</zone>", "REAL", "[ConfigurationXML] Failed to love file. Error -  "},
    };
    // Each case gets its own folder, so no file carries over between cases.
    for (const auto& c : cases) {
        ZELK::TestSupport::TempDir dir("cfg");
        const fs::path file = dir / "config.xml";
        ZELK::TestSupport::writeFile(file, c.content);
        const std::string before = agentLogText();
        EXPECT_EQ(ConfigurationXML(file.string()).getZone(), c.zone) << c.content;
        // The log only grows, so the text after its earlier length is just what this case wrote.
        const std::string added = agentLogText().substr(before.size());
        // An empty logged text means the case must add nothing at all to the log.
        if (*c.logged == '\0') {
            EXPECT_EQ(added, "") << c.content;
        } else {
            EXPECT_NE(added.find(c.logged), std::string::npos) << c.content << " logged: " << added;
            EXPECT_NE(added.find("[ERROR] "), std::string::npos);
        }
        // Faulty files are read, never rewritten, so every case keeps its content byte for byte.
        EXPECT_EQ(ZELK::TestSupport::readFile(file), c.content);
    }
}

TEST(ConfigurationXmlTest, AFileThatCannotBeCreatedThrowsWithItsLine) {
    ZELK::TestSupport::TempDir dir("cfg");
    try {
        // The folder does not exist, so creating the default file fails.
        ConfigurationXML((dir / "missing-folder" / "config.xml").string());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the save error line.
        EXPECT_EQ(std::string(e.what()).rfind("[ConfigurationXML] Failed to save file. Error -  ", 0), 0u) << e.what();
    }
}

}  // namespace
