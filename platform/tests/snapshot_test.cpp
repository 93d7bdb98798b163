/*
 * Checks the snapshot's whole-gigabyte memory text, and that a new snapshot holds empty values
 * until collectPlatformInfo copies them from ZELK::Platform::Info. It also checks that the
 * language captured at that moment stays fixed when the environment changes, and that odd locale
 * settings give en-US without throwing. ScopedVariable sets an environment variable and restores
 * the previous state when it goes out of scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/device_info.h"
#include "platform/platform_snapshot.h"

namespace {

using ZELK::Core::LauncherPlatformManager;

// The divisor is 2^30: 1073741823 is one byte short of 1 GiB and still rounds to 1.
TEST(SnapshotTest, MemoryTextInWholeGigabytes) {
    const std::vector<std::pair<long long, std::string>> cases = {
        {17095892992LL, "16 GB"},  // 15.92 GiB rounds up
        {8589934592LL, "8 GB"},
        {1610612736LL, "2 GB"},  // 1.5 GiB: halves away from zero
        {1073741823LL, "1 GB"},
        {0, "0 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(LauncherPlatformManager::memorySizeText(bytes), text) << bytes;
}

// Sets one environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // getenv's pointer may not survive the next setenv, so the old value is copied at once. An
        // unset variable leaves saved_ empty, which the destructor tells apart from a set but
        // empty value.
        if (const char* old = std::getenv(name)) saved_ = old;
        setenv(name, value, 1);
    }
    ~ScopedVariable() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as the literals here do.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(SnapshotTest, CollectsOnceAndKeepsTheLanguageOfThatMoment) {
    ScopedVariable language("LANGUAGE", "");
    ScopedVariable all("LC_ALL", "de_DE.UTF-8");
    auto snapshot = std::make_shared<LauncherPlatformManager>();
    EXPECT_EQ(snapshot->getOsName(), "");
    EXPECT_EQ(snapshot->getMemorySizeText(), "0 GB");

    snapshot->collectPlatformInfo();
    // de_DE.UTF-8 becomes de-DE: the underscore turns into a hyphen and the encoding is dropped.
    EXPECT_EQ(snapshot->getOsLanguage(), "de-DE");
    EXPECT_EQ(snapshot->getOsName(), "W");
    EXPECT_EQ(snapshot->getOsVersion(), ZELK::Platform::Info::getOsVersion());
    EXPECT_EQ(snapshot->getGPUModelList(), ZELK::Platform::Info::getGPUModelList());
    EXPECT_EQ(snapshot->getMemorySizeText(),
              LauncherPlatformManager::memorySizeText(ZELK::Platform::Info::getPhysicallyInstalledSystemMemory()));
    EXPECT_NE(snapshot->getMemorySizeText(), "0 GB");
    EXPECT_EQ(snapshot->getAppVersion(), ZELK::Platform::Info::getAppVersion());
    // Only the length is checked, since the value is the current time.
    EXPECT_EQ(snapshot->getGMTNowDateTime().size(), 19u);

    // Destroyed before all, so it puts de_DE.UTF-8 back first and all then restores the value from
    // before the test.
    ScopedVariable later("LC_ALL", "fr_FR.UTF-8");
    EXPECT_EQ(ZELK::Platform::Info::getOsLanguage(), "fr-FR");
    EXPECT_EQ(snapshot->getOsLanguage(), "de-DE");
}

TEST(SnapshotTest, HostileLocaleGivesEnglishWithoutThrowing) {
    const std::vector<std::pair<const char*, const char*>> environments = {
        {"", ""}, {"C", ""}, {"POSIX", "de:fr"}, {"!!", ":::"}, {"C.UTF-8", "zz"},
    };
    for (const auto& [all, language] : environments) {
        ScopedVariable lcAll("LC_ALL", all);
        ScopedVariable lang("LANG", all);
        ScopedVariable messages("LC_MESSAGES", all);
        ScopedVariable list("LANGUAGE", language);
        // A fresh snapshot per row, so no language collected under an earlier environment carries
        // over.
        LauncherPlatformManager snapshot;
        EXPECT_NO_THROW(snapshot.collectPlatformInfo()) << all;
        EXPECT_EQ(snapshot.getOsLanguage(), "en-US") << all << " / " << language;
    }
}

}  // namespace
