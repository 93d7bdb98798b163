/*
 * Tests how writes to the ClassesRoot store register the launcher's URL scheme with the desktop.
 * programOfCommand takes the program out of a shell command, and withDefaultHandler and
 * withoutDefaultHandler edit mimeapps text. Setting the default value of the scheme's shell open
 * command key makes RegistryStore write a desktop entry and a default association, and clearing or
 * deleting it (or an ancestor) removes both. Every test starts and ends with the registry folder,
 * desktop file and mimeapps file removed. The deletion test also clears them for each case, so no
 * state carries from one case to the next.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/scheme_handler_registration.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Platform {
namespace {

namespace fs = std::filesystem;
namespace Scheme = SchemeHandlerRegistration;

class RegistrySchemeTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        fs::remove_all(RegistryStore::defaultFolder());
        fs::remove(Scheme::desktopFile());
        fs::remove(Scheme::mimeAppsFile());
    }
};

// After leading spaces, the program is the first quoted string or, when the command is unquoted,
// the text up to the first space. An unclosed quote or an empty command gives an empty program.
TEST_F(RegistrySchemeTest, ProgramIsTakenFromTheShellCommand) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"/opt/Q L/QuillmereLauncherHelper\" \"%1\"", "/opt/Q L/QuillmereLauncherHelper"},
        {"/opt/helper %1", "/opt/helper"},
        {"  \"/x\"", "/x"},
        {"\"unterminated", ""},
        {"", ""},
    };
    for (const auto& [command, program] : cases) EXPECT_EQ(Scheme::programOfCommand(command), program) << command;
}

// With no file, the defaults group is created. With only another group present, it is appended
// after a blank line. An existing line for the mime type in the defaults group is replaced in
// place. A matching line in a later group is left alone, and ours goes at the end of the defaults
// group, before the blank line that precedes the next group.
TEST_F(RegistrySchemeTest, MimeAppsEditKeepsEveryOtherLine) {
    const std::string entry = "x-scheme-handler/zelklauncher=zelklauncher-handler.desktop";
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"no file", "", "[Default Applications]\n" + entry + "\n"},
        {"other group only", "[Added Associations]\ntext/plain=a.desktop;\n",
         "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n" + entry + "\n"},
        {"replaces our line, keeps the others",
         "# mine\n[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/zelklauncher=old.desktop\n"
         "[Added Associations]\nimage/png=c.desktop;\n",
         "# mine\n[Default Applications]\ntext/html=b.desktop\n" + entry +
             "\n[Added Associations]\nimage/png=c.desktop;\n"},
        {"adds to the defaults group, not to a later one",
         "[Default Applications]\ntext/html=b.desktop\n\n[Removed Associations]\nx-scheme-handler/zelklauncher=z;\n",
         "[Default Applications]\ntext/html=b.desktop\n" + entry +
             "\n\n[Removed Associations]\nx-scheme-handler/zelklauncher=z;\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scheme::withDefaultHandler(c.before, Scheme::kMimeType, Scheme::kDesktopFileName), c.after)
            << c.what;
        // Running the edit again on its own output must return it unchanged, so registering twice
        // never duplicates the line.
        EXPECT_EQ(Scheme::withDefaultHandler(c.after, Scheme::kMimeType, Scheme::kDesktopFileName), c.after)
            << c.what << ": a second registration changes nothing";
    }
}

// Only writing the command key's default value triggers registration. The first write spells the
// key in mixed case, and a desktop file appearing shows that key matching ignores letter case.
TEST_F(RegistrySchemeTest, WritingTheSchemeCommandRegistersTheHandler) {
    TestSupport::writeFile(Scheme::mimeAppsFile(), "[Default Applications]\ntext/html=browser.desktop\n");
    RegistryStore classes(RegistryRoot::ClassesRoot);
    ASSERT_FALSE(classes.setValue("ZelkLauncher\\Shell\\Open\\Command", "",
                                  RegistryValue::string("\"/first/helper\" \"%1\""),
                                  KeyDisposition::CreateIfMissing));
    ASSERT_TRUE(fs::exists(Scheme::desktopFile())) << "the key matches in any letter case";

    // The second path holds a space, a dollar sign, a backslash and a percent sign, to test
    // escaping in the Exec line; OpenExisting works because the first write created the key.
    ASSERT_FALSE(classes.setValue("zelklauncher\\shell\\open\\command", "",
                                  RegistryValue::string("\"/opt/Q $L\\100%/QuillmereLauncherHelper\" \"%1\""),
                                  KeyDisposition::OpenExisting));
    const std::string entry = TestSupport::readFile(Scheme::desktopFile());
    // Per this expected text, a dollar sign gains two backslashes before it, the single backslash
    // becomes four, the percent sign is doubled, and %1 becomes %u.
    EXPECT_NE(entry.find("\nExec=\"/opt/Q \\\\$L\\\\\\\\100%%/QuillmereLauncherHelper\" %u\n"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/zelklauncher;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;
    // The existing association stays as written and ours is appended to the defaults group exactly
    // once, even after two registrations.
    EXPECT_EQ(TestSupport::readFile(Scheme::mimeAppsFile()),
              "[Default Applications]\ntext/html=browser.desktop\n"
              "x-scheme-handler/zelklauncher=zelklauncher-handler.desktop\n");
}

// Removal drops our line only from the defaults group. The same line under another group, a
// different handler for our mime type, and an empty file all stay as they were.
TEST_F(RegistrySchemeTest, RemovalTakesOnlyOurDefault) {
    const std::string ours = "x-scheme-handler/zelklauncher=zelklauncher-handler.desktop";
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"ours among others", "[Default Applications]\ntext/html=b.desktop\n" + ours + "\n[X]\n" + ours + "\n",
         "[Default Applications]\ntext/html=b.desktop\n[X]\n" + ours + "\n"},
        {"another handler stays", "[Default Applications]\nx-scheme-handler/zelklauncher=other.desktop\n",
         "[Default Applications]\nx-scheme-handler/zelklauncher=other.desktop\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scheme::withoutDefaultHandler(c.before, Scheme::kMimeType, Scheme::kDesktopFileName), c.after)
            << c.what;
    }
}

// Each case registers from scratch and then removes one thing: the command's default value, the
// command key, the scheme key (in another letter case), or an unrelated sibling key. The sibling
// case must leave the registration in place, and the other association line must survive in every
// case.
TEST_F(RegistrySchemeTest, DeletingTheCommandOrAnAncestorUnregisters) {
    const std::string command = "\"/opt/q/QuillmereLauncherHelper\" \"%1\"";
    const struct {
        const char* what;
        bool deleteKey;
        const char* key;
        bool unregisters;
    } cases[] = {
        {"default value", false, "zelklauncher\\shell\\open\\command", true},
        {"command key", true, "zelklauncher\\shell\\open\\command", true},
        {"scheme key", true, "ZelkLauncher", true},
        {"sibling key", true, "zelklauncher\\shell\\edit", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clean();
        TestSupport::writeFile(Scheme::mimeAppsFile(), "[Default Applications]\ntext/html=b.desktop\n");
        RegistryStore classes(RegistryRoot::ClassesRoot);
        // The sibling key exists before registration so that the last case has a key to delete
        // that is not an ancestor of the command.
        ASSERT_FALSE(classes.createKey("zelklauncher\\shell\\edit"));
        ASSERT_FALSE(classes.setValue("zelklauncher\\shell\\open\\command", "", RegistryValue::string(command),
                                      KeyDisposition::CreateIfMissing));
        ASSERT_TRUE(fs::exists(Scheme::desktopFile()));
        // Both calls return an error code, so false means the removal succeeded.
        ASSERT_FALSE(c.deleteKey ? classes.deleteKey(c.key) : classes.deleteValue(c.key, ""));
        EXPECT_EQ(fs::exists(Scheme::desktopFile()), !c.unregisters);
        EXPECT_EQ(TestSupport::readFile(Scheme::mimeAppsFile()).find("zelklauncher-handler") == std::string::npos,
                  c.unregisters);
        EXPECT_NE(TestSupport::readFile(Scheme::mimeAppsFile()).find("text/html=b.desktop\n"), std::string::npos);
    }
}

// The same command written under LocalMachine, on the parent key, or as a named value instead of
// the default value must not produce a desktop file.
TEST_F(RegistrySchemeTest, OtherKeysAndValuesRegisterNothing) {
    const struct {
        RegistryRoot root;
        const char* key;
        const char* name;
    } cases[] = {
        {RegistryRoot::LocalMachine, "zelklauncher\\shell\\open\\command", ""},
        {RegistryRoot::ClassesRoot, "zelklauncher\\shell\\open", ""},
        {RegistryRoot::ClassesRoot, "zelklauncher\\shell\\open\\command", "other"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(RegistryStore(c.root).setValue(c.key, c.name, RegistryValue::string("\"/x/helper\" \"%1\""),
                                                    KeyDisposition::CreateIfMissing));
        EXPECT_FALSE(fs::exists(Scheme::desktopFile())) << c.key << " " << c.name;
    }
    // A command without a program is stored but reported.
    EXPECT_EQ(RegistryStore(RegistryRoot::ClassesRoot)
                  .setValue("zelklauncher\\shell\\open\\command", "", RegistryValue::string(""),
                            KeyDisposition::CreateIfMissing),
              std::errc::invalid_argument);
    // setValue returned invalid_argument, yet no desktop file was written.
    EXPECT_FALSE(fs::exists(Scheme::desktopFile()));
}

}  // namespace
}  // namespace ZELK::Platform
