/*
 * Checks device facts in three ways. It tests the DeviceText helpers that turn raw values into
 * text, and DeviceFacts reading a fake /proc and /sys tree through DeviceFactSources. It also
 * tests the Misc and Info calls against the running system and the launcher window manager. The
 * fake tree lets a test write files, build a DeviceFacts, and write more files between calls to
 * see what is read again and what is cached.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/device_info.h"
#include "platform/misc.h"
#include "platform/window_manager.h"
#include "testsupport/isolated_env.h"

namespace {

namespace fs = std::filesystem;
using ZELK::Platform::DeviceFacts;
using ZELK::Platform::DeviceFactSources;
using ZELK::TestSupport::TempDir;
using ZELK::TestSupport::writeFile;
namespace DeviceText = ZELK::Platform::DeviceText;

// The map is captured by value, so the lookup stays valid after the argument is gone; names not in
// it give nullopt.
ZELK::Core::EnvironmentLookup fakeEnvironment(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// A /proc and /sys tree under a temporary folder.
struct FakeSystem {
    TempDir root{"device"};
    // The missing pci.ids path comes first, so the lookup must skip absent files and use the next
    // one; LANG defaults to de_DE.UTF-8.
    DeviceFactSources sources() const {
        DeviceFactSources s;
        s.procRoot = root / "proc";
        s.sysRoot = root / "sys";
        s.pciIdsFiles = {root / "pci.ids.missing", root / "pci.ids"};
        s.environment = fakeEnvironment({{"LANG", "de_DE.UTF-8"}});
        return s;
    }
    // Parent folders are created first, so any path in the tree can be written, even after a
    // DeviceFacts has been built.
    void put(const std::string& relative, const std::string& text) const {
        fs::create_directories((root / relative).parent_path());
        writeFile(root / relative, text);
    }
};

// Machines outside the table, including an empty name, give "unknown".
TEST(DeviceTextTest, CpuTypeByMachine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x86_64", "x64"}, {"i686", "x86"}, {"i386", "x86"},     {"aarch64", "arm64"},
        {"armv7l", "arm"}, {"ia64", "Intel Itanium - based"},    {"riscv64", "unknown"}, {"", "unknown"},
    };
    for (const auto& [machine, text] : cases) EXPECT_EQ(DeviceText::cpuTypeForMachine(machine), text) << machine;
}

TEST(DeviceTextTest, OsVersionFromKernelRelease) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"6.1.0-18-amd64", "6.1.0.18"}, {"5.15.0", "5.15.0.0"}, {"6.8", "6.8.0.0"},
        {"4.19.0-21-cloud-amd64", "4.19.0.21"}, {"1.2.3.4.5", "1.2.3.4"}, {"rc1", ""}, {"", ""},
    };
    for (const auto& [release, version] : cases) {
        EXPECT_EQ(DeviceText::osVersionForRelease(release), version) << release;
    }
}

// Bytes are divided by 2^30 and rounded to two places: 17095892992 / 1073741824 is about 15.922,
// giving 15.92.
TEST(DeviceTextTest, MemoryInGigabytesHasTwoDecimals) {
    EXPECT_DOUBLE_EQ(DeviceText::memoryGigabytes(8589934592LL), 8.0);
    EXPECT_DOUBLE_EQ(DeviceText::memoryGigabytes(17095892992LL), 15.92);
    EXPECT_DOUBLE_EQ(DeviceText::memoryGigabytes(0), 0.0);
}

// Offsets are seconds east of UTC; zero prints with a minus sign, as "GMT-00:00".
TEST(DeviceTextTest, TimeZoneOffset) {
    const std::vector<std::pair<long, std::string>> cases = {
        {9 * 3600, "GMT+09:00"}, {-(3 * 3600 + 1800), "GMT-03:30"}, {0, "GMT-00:00"},
        {5 * 3600 + 1800, "GMT+05:30"}, {-4 * 3600, "GMT-04:00"}, {14 * 3600, "GMT+14:00"},
    };
    for (const auto& [offset, text] : cases) EXPECT_EQ(DeviceText::timeZoneOffsetText(offset), text) << offset;
}

// The search starts at the given port and moves up past every listed one: 5000 and 5001 are taken,
// so 5002 is returned. With 65535 taken there is nothing above it, and a runtime_error is thrown.
TEST(DeviceTextTest, FirstFreePort) {
    EXPECT_EQ(DeviceText::firstFreePort(5000, {80, 443}), 5000);
    EXPECT_EQ(DeviceText::firstFreePort(5000, {5001, 5000, 5003}), 5002);
    EXPECT_EQ(DeviceText::firstFreePort(65534, {65534}), 65535);
    try {
        DeviceText::firstFreePort(65535, {65535});
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "not found usable port");
    }
}

TEST(DeviceFactsTest, ReadsAFakeTree) {
    FakeSystem fake;
    fake.put("proc/cpuinfo", "processor\t: 0\nvendor_id\t: Fake\nmodel name\t: Fake CPU @ 3.00GHz\n\n"
                             "processor\t: 1\nmodel name\t: Fake CPU @ 3.00GHz\n");
    // MemTotal is in kB, hence the factor of 1024 in the expectation.
    fake.put("proc/meminfo", "MemTotal:       16695208 kB\nMemFree:         1 kB\n");
    // Only local ports count, read as hex after the colon: 1F90 is 8080 and D431 is 54321 from
    // tcp, then 1F91 is 8081 from tcp6. Header lines are skipped, and the remote 1F91 is not
    // listed.
    fake.put("proc/net/tcp",
             "  sl  local_address rem_address   st tx_queue rx_queue\n"
             "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0\n"
             "   1: 0100007F:D431 0100007F:1F91 01 00000000:00000000 00:00000000 00000000 0\n");
    fake.put("proc/net/tcp6",
             "  sl  local_address remote_address st\n"
             "   0: 00000000000000000000000000000000:1F91 00000000000000000000000000000000:0000 0A\n");
    fake.put("sys/class/dmi/id/product_name", "Fake Book 13\n");
    fake.put("sys/class/drm/card0/device/vendor", "0x10de\n");
    fake.put("sys/class/drm/card0/device/device", "0x2206\n");
    // A connector entry such as card0-HDMI-A-1 and the renderD128 node add no GPU to the list.
    fake.put("sys/class/drm/card0-HDMI-A-1/status", "connected\n");
    fake.put("sys/class/drm/card1/device/uevent", "DRIVER=virtio-pci\nPCI_ID=1AF4:1050\n");
    fake.put("sys/class/drm/card2/device/vendor", "0x8086\n");
    fake.put("sys/class/drm/card2/device/device", "0x9bc4\n");
    fake.put("sys/class/drm/renderD128/device/vendor", "0x10de\n");
    fake.put("pci.ids", "# comment\n10de  NVIDIA Corporation\n\t2204  GA102 [GeForce RTX 3090]\n"
                        "\t2206  GA102 [GeForce RTX 3080]\n\t\t1043 87d6  Subsystem\n"
                        "8086  Intel Corporation\n\t9bc5  Other\n");

    DeviceFacts facts(fake.sources());
    EXPECT_EQ(facts.cpuModel(), "Fake CPU @ 3.00GHz");
    EXPECT_EQ(facts.physicalMemory(), 16695208LL * 1024);
    EXPECT_EQ(facts.usedTcpPorts(), (std::vector<unsigned short>{8080, 54321, 8081}));
    EXPECT_EQ(facts.deviceModel(), "Fake Book 13");
    // Only 2206 under 10de is in pci.ids, so card0 gets vendor and device names. card1 has no ids
    // and is named by its DRIVER line. card2's 9bc4 is not listed under 8086, so it falls back to
    // "PCI 8086:9bc4".
    EXPECT_EQ(facts.gpuModelList(),
              (std::vector<std::string>{"NVIDIA Corporation GA102 [GeForce RTX 3080]", "virtio-pci", "PCI 8086:9bc4"}));
    // Language and country come from LANG=de_DE.UTF-8: the underscore becomes a dash and the
    // encoding is dropped.
    EXPECT_EQ(facts.language(), "de-DE");
    EXPECT_EQ(facts.country(), "DE");
}

TEST(DeviceFactsTest, MissingSourcesGiveFallbacksWithoutThrowing) {
    FakeSystem fake;  // nothing in it
    // None of these environments has a usable locale, so language falls back to en-US with no
    // country; LANGUAGE=de:fr is not used while LC_ALL is C.
    const std::vector<std::map<std::string, std::string>> environments = {
        {},
        {{"LANG", ""}},
        {{"LC_ALL", "C"}, {"LANGUAGE", "de:fr"}},
        {{"LANG", "!!"}, {"LANGUAGE", ":::"}},
        {{"LC_ALL", "POSIX"}},
    };
    for (const auto& environment : environments) {
        DeviceFactSources sources = fake.sources();
        sources.environment = fakeEnvironment(environment);
        DeviceFacts facts(sources);
        EXPECT_EQ(facts.language(), "en-US") << environment.size();
        EXPECT_EQ(facts.country(), "") << environment.size();
    }
    DeviceFacts facts(fake.sources());
    // Absent files give fallback values, but a missing tcp file throws instead.
    EXPECT_EQ(facts.cpuModel(), "unknown cpu");
    EXPECT_EQ(facts.deviceModel(), "");
    EXPECT_TRUE(facts.gpuModelList().empty());
    EXPECT_EQ(facts.physicalMemory(), 0);
    EXPECT_THROW(facts.usedTcpPorts(), std::runtime_error);

    // Present but without the wanted lines.
    fake.put("proc/cpuinfo", "processor\t: 0\n");
    fake.put("proc/meminfo", "MemTotal: lots\n");
    // The same object reads the files again. Once cpuinfo exists without a "model name" line the
    // model is "" rather than "unknown cpu", and a MemTotal that is not a number gives 0.
    EXPECT_EQ(facts.cpuModel(), "");
    EXPECT_EQ(facts.physicalMemory(), 0);
}

TEST(DeviceFactsTest, ModelAndGpuCachesKeepTheirFirstNonEmptyValue) {
    FakeSystem fake;
    DeviceFacts facts(fake.sources());
    // An empty result is not cached, so files written after this call are still found.
    EXPECT_EQ(facts.deviceModel(), "");  // nothing yet: not cached
    EXPECT_TRUE(facts.gpuModelList().empty());

    // The trailing NUL of the devicetree string is stripped from the model.
    fake.put("sys/firmware/devicetree/base/model", std::string("Board A\0", 8));
    fake.put("sys/class/drm/card0/device/uevent", "DRIVER=vc4\n");
    EXPECT_EQ(facts.deviceModel(), "Board A");
    EXPECT_EQ(facts.gpuModelList(), std::vector<std::string>{"vc4"});

    // Once a non-empty value has been returned, both calls keep it and ignore Board B and the new
    // card1.
    fake.put("sys/firmware/devicetree/base/model", "Board B");
    fake.put("sys/class/drm/card1/device/uevent", "DRIVER=other\n");
    EXPECT_EQ(facts.deviceModel(), "Board A");
    EXPECT_EQ(facts.gpuModelList(), std::vector<std::string>{"vc4"});
}

// These calls return fixed values whatever the system.
TEST(DeviceMiscTest, FixedAnswers) {
    EXPECT_EQ(ZELK::Platform::Misc::getAdvertisingId(), "");
    EXPECT_TRUE(ZELK::Platform::Misc::getIsLimitAdTracking());
    EXPECT_EQ(ZELK::Platform::Misc::getMcc(), "");
    EXPECT_EQ(ZELK::Platform::Misc::getMnc(), "");
    EXPECT_EQ(ZELK::Platform::Misc::getPlatform(), "W");
    EXPECT_EQ(ZELK::Platform::Info::getOsName(), "W");
    EXPECT_EQ(ZELK::Platform::Misc::getAppVersion(), "1.0.0.0");
}

TEST(DeviceMiscTest, WindowMeasuresOfTheFirstVisibleHostWindow) {
    using ZELK::Platform::LauncherWindowType;
    using ZELK::Platform::Window;
    using ZELK::Platform::WindowHandle;
    auto* manager = ZELK::Platform::getLauncherWindowManager();
    auto launcher = Window::create([](const ZELK::Platform::WindowMessage&) {});
    auto updater = Window::create([](const ZELK::Platform::WindowMessage&) {});
    launcher->setRect({0, 0, 628, 478});
    updater->setRect({0, 0, 100, 300});
    manager->setHandle(LauncherWindowType::Launcher, launcher->handle());
    manager->setHandle(LauncherWindowType::Updater, updater->handle());

    struct Case {
        bool launcherShown;
        bool updaterShown;
        unsigned int width;
        unsigned int height;
        bool landscape;
    };
    // The size comes from the first shown window, with the launcher checked before the updater;
    // with neither shown, all three read 0 or false. Landscape means width greater than height, so
    // 628x478 counts and a square does not.
    const std::vector<Case> cases = {
        {false, false, 0, 0, false},
        {false, true, 100, 300, false},
        {true, true, 628, 478, true},
        {true, false, 628, 478, true},
    };
    for (const auto& c : cases) {
        c.launcherShown ? launcher->show() : launcher->hide();
        c.updaterShown ? updater->show() : updater->hide();
        EXPECT_EQ(ZELK::Platform::Misc::getWindowWidth(), c.width);
        EXPECT_EQ(ZELK::Platform::Misc::getWindowHeight(), c.height);
        EXPECT_EQ(ZELK::Platform::Misc::getIsLandscapeWindow(), c.landscape);
    }
    launcher->setRect({0, 0, 300, 300});  // square: not landscape
    EXPECT_FALSE(ZELK::Platform::Misc::getIsLandscapeWindow());

    // Clearing both handles with empty WindowHandle values makes the width read 0 again.
    manager->setHandle(LauncherWindowType::Launcher, WindowHandle());
    manager->setHandle(LauncherWindowType::Updater, WindowHandle());
    EXPECT_EQ(ZELK::Platform::Misc::getWindowWidth(), 0u);
}

TEST(DeviceMiscTest, RunningSystemFacts) {
    utsname uts{};
    ASSERT_EQ(uname(&uts), 0);
    // Expected values come from uname passed through the same DeviceText helpers, so this checks
    // the system reads rather than the formatting.
    EXPECT_EQ(ZELK::Platform::Misc::getCpuType(), DeviceText::cpuTypeForMachine(uts.machine));
    EXPECT_EQ(ZELK::Platform::Info::getOsVersion(), DeviceText::osVersionForRelease(uts.release));
    EXPECT_GT(ZELK::Platform::Info::getPhysicallyInstalledSystemMemory(), 0);
    EXPECT_NE(ZELK::Platform::Info::getCPUModel(), "unknown cpu");
    char host[256] = {};
    // The buffer is zero-filled and one byte is held back, so the name stays NUL-terminated even
    // if it is truncated.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(ZELK::Platform::Misc::getDeviceName(), host);
    EXPECT_FALSE(ZELK::Platform::Misc::getUserName().empty());
}

TEST(DeviceMiscTest, ProcessIdByImageNameIgnoringCase) {
    // The test binary's own name, taken from /proc/self/exe, is looked up as is and in upper case.
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    std::string upper = self;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name : {self, upper}) {
        const long pid = ZELK::Platform::Misc::getProcessorID(name);
        ASSERT_GT(pid, 0) << name;
        // Parallel test processes share the name; the one found is one of
        // them, unless it has ended since.
        std::error_code gone;
        // The error_code overload keeps a process that has already exited from throwing; the name
        // check is then skipped.
        const fs::path found = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone);
        if (!gone) {
            EXPECT_EQ(found.filename(), self);
        }
    }
    // A name with no running process gives 0.
    EXPECT_EQ(ZELK::Platform::Misc::getProcessorID("no-such-program-here"), 0);
}

TEST(DeviceMiscTest, AvailablePortSkipsABoundSocket) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // sin_port is left 0, so bind picks a free port, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const unsigned short port = ntohs(address.sin_port);

    // The search starts at the port held by the listening socket, so it must return a higher one.
    const int found = std::stoi(ZELK::Platform::Misc::getAvailableTCPPort(port));
    EXPECT_GT(found, port);
    close(fd);
}

TEST(DeviceInfoTest, UtcTimeTextMatchesTheClock) {
    // The text is parsed as UTC and must fall between two clock readings taken around the call.
    const std::time_t before = std::time(nullptr);
    const std::string text = ZELK::Platform::Info::getGMTNowDateTime();
    const std::time_t after = std::time(nullptr);
    std::tm parsed{};
    ASSERT_NE(strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parsed), nullptr) << text;
    // "YYYY-MM-DD HH:MM:SS" is 19 characters.
    EXPECT_EQ(text.size(), 19u);
    const std::time_t value = timegm(&parsed);
    EXPECT_GE(value, before);
    EXPECT_LE(value, after);
}

TEST(DeviceInfoTest, TimeZoneOffsetFollowsTz) {
    // TZ is saved here and restored at the end, or unset if it was not set before.
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    // POSIX TZ strings give the offset west of UTC, so "JST-9" means nine hours east, GMT+09:00,
    // and "<-0330>3:30" means GMT-03:30.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"JST-9", "GMT+09:00"}, {"UTC0", "GMT-00:00"}, {"<-0330>3:30", "GMT-03:30"}, {"IST-5:30", "GMT+05:30"},
    };
    for (const auto& [tz, text] : cases) {
        setenv("TZ", tz.c_str(), 1);
        // tzset makes the C library read TZ again before each query.
        tzset();
        EXPECT_EQ(ZELK::Platform::Info::getTimeZoneOffSet(), text) << tz;
    }
    if (saved) {
        setenv("TZ", saved->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
