/*
 * Tests the text channel between processes and the window activation built on it. The receiving
 * side is a socket file opened for a program on a thread that runs a message loop, or a helper
 * child whose record file logs each text and activation it gets. Each test first starts a
 * receiver, then sends through Misc::ipcSend, WindowIpc::sendCopyData or activate, and reads the
 * record file only after the call returns. It can read at once because a send returns only when
 * the receiver has acknowledged it. Other tests check the rules for finding endpoints by pid and
 * by program name, the removal of dead endpoints, and how the socket file is created and removed.
 */
#include "core/base_dirs.h"
#include "platform/message_loop.h"
#include "platform/misc.h"
#include "platform/window_ipc.h"
#include "process_test_support.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

namespace ZELK::PlatformTest {
namespace {

using Platform::WindowIpc::SendResult;

// An absent record file gives no lines, because readIfExists returns an empty string for it. The
// refusal tests use that to mean that nothing arrived.
std::vector<std::string> recordLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(readIfExists(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(IpcCopyData, TextsReachAnotherProcessWhole) {
    TestSupport::TempDir dir;
    const auto record = dir / "record";
    Child receiver({"--window", "--record", record.string()});  // hidden: still receives
    ASSERT_GT(receiver.pid(), 0);
    const std::string pid = std::to_string(receiver.pid());
    struct Case {
        std::string pidText;
        std::string text;
        std::string received;
    };
    // The refusal test shows that 10000 bytes leave no room for the NUL, so 9999 bytes plus the
    // NUL is the largest text that still fits.
    const std::string longest(9999, 'x');
    // Each case pairs the id text and the text sent with what the receiver logs. The id may start
    // with a blank or a plus sign. Parsing stops at the first non-digit, so "ab" after the pid is
    // ignored. A NUL inside the text cuts it at the receiver, so only "before" arrives, and an
    // empty text arrives as an empty text.
    const Case cases[] = {
        {pid, "zelklauncher:?app_id=1&dummy=not_use -a", "zelklauncher:?app_id=1&dummy=not_use -a"},
        {pid, "{\"type\":\"login\",\"appid\":\"\xED\x95\x9C\"}", "{\"type\":\"login\",\"appid\":\"\xED\x95\x9C\"}"},
        {pid, longest, longest},
        {pid, std::string("before\0after", 12), "before"},
        {" " + pid, "leading blank", "leading blank"},
        {"+" + pid, "sign", "sign"},
        {pid + "ab", "digits end the id", "digits end the id"},
        {pid, "", ""},
    };
    // Each case checks only the last record line, so a stale earlier line cannot pass for this
    // case's text.
    for (const Case& c : cases) {
        EXPECT_TRUE(Platform::Misc::ipcSend(c.pidText, c.text)) << "id text " << c.pidText;
        // The acknowledgement came after the receiver's callback ran.
        std::vector<std::string> lines = recordLines(record);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "text:" + c.received) << "id text " << c.pidText;
    }
}

// The endpoint is opened by program name in this process. The child started with --send finds it
// by that name and reports what it got back through its ready file, which Child::word() exposes.
TEST(IpcCopyData, AnotherProcessFindsThisOneByProgramName) {
    std::promise<Platform::MessageLoop*> loopReady;
    std::mutex mutex;
    std::vector<std::string> texts;
    // The window must be created on the thread that runs the loop. The loop pointer is handed over
    // by a promise so the main thread can open the endpoint on that loop.
    std::thread owner([&] {
        auto& loop = Platform::MessageLoop::current();
        auto window = Platform::Window::create([&](const Platform::WindowMessage& m) {
            std::lock_guard<std::mutex> lock(mutex);
            // c_str() stops at the first NUL, so a block carrying a terminator compares equal to
            // the bare text.
            texts.push_back(m.data.c_str());
        });
        loopReady.set_value(&loop);
        loop.run();
    });
    // This blocks until the owner thread has its window and loop. Opening the endpoint earlier
    // would have no loop to attach to.
    Platform::MessageLoop* loop = loopReady.get_future().get();
    const std::string program = uniqueChildName("zelk_receiver");
    std::error_code error;
    auto endpoint = Platform::WindowIpc::Endpoint::open(*loop, program, error);
    ASSERT_TRUE(endpoint) << error.message();

    Child sender({"--send", program, "{\"type\":\"login\",\"zoneType\":\"live\"}"});
    EXPECT_EQ(sender.word(), "delivered");
    // No endpoint carries this suffixed name, so the child reports "no-window" instead of
    // delivering.
    Child lost({"--send", program + "_missing", "x"});
    EXPECT_EQ(lost.word(), "no-window");
    // Quit and join come before texts is read. After the join the callback cannot run again, so
    // reading without the lock is fine.
    loop->quit();
    owner.join();
    EXPECT_EQ(texts, std::vector<std::string>{"{\"type\":\"login\",\"zoneType\":\"live\"}"});
}

TEST(IpcCopyData, RefusesWhatItCannotDeliverAndSaysSo) {
    TestSupport::TempDir dir;
    const auto record = dir / "record";
    Child receiver({"--window", "--record", record.string()});
    Child windowless({"--sleep"});
    ASSERT_GT(receiver.pid(), 0);
    ASSERT_GT(windowless.pid(), 0);
    const std::string pid = std::to_string(receiver.pid());
    struct Case {
        std::string what;
        std::string pidText;
        std::string text;
    };
    // Each of these cases must fail before anything reaches the receiver. The too-long sizes fail
    // at 10000 and 10001 bytes. The bad ids are empty, non-numeric, beyond the range of a pid, or
    // negative. The last case is a real process that has no endpoint.
    const Case cases[] = {
        {"10000 bytes leave no room for the NUL", pid, std::string(10000, 'y')},
        {"10001 bytes", pid, std::string(10001, 'y')},
        {"no digits", "abc", "x"},
        {"empty id", "", "x"},
        {"id out of range", "99999999999999999999", "x"},
        {"negative id", "-5", "x"},
        {"process without a window", std::to_string(windowless.pid()), "x"},
    };
    for (const Case& c : cases) EXPECT_FALSE(Platform::Misc::ipcSend(c.pidText, c.text)) << c.what;
    // An empty record shows that no refused send was partly delivered.
    EXPECT_TRUE(recordLines(record).empty()) << "nothing may arrive";
    // A child started with --sleep opens no endpoint, so a lookup by its pid finds nothing.
    EXPECT_FALSE(Platform::WindowIpc::findByPid(windowless.pid()));
}

TEST(IpcCopyData, AReceiverThatNeverAnswersTimesOut) {
    TestSupport::TempDir dir;
    const auto record = dir / "record";
    // With --no-loop the child opens its endpoint but never runs its loop, so nothing it receives
    // is ever handled.
    Child hung({"--window", "--no-loop", "--record", record.string()});
    ASSERT_GT(hung.pid(), 0);
    auto endpoint = Platform::WindowIpc::findByPid(hung.pid());
    ASSERT_TRUE(endpoint);
    // With the 200 ms limit, the send gives up and reports NoAcknowledgement instead of waiting
    // forever.
    EXPECT_EQ(Platform::WindowIpc::sendCopyData(*endpoint, 0, std::string("late\0", 5), std::chrono::milliseconds(200)),
              SendResult::NoAcknowledgement);
    EXPECT_TRUE(recordLines(record).empty());
}

TEST(IpcActivation, RestoresAndRaisesAVisibleWindowFoundByNameInAnyCase) {
    TestSupport::TempDir dir;
    const auto record = dir / "record";
    const std::string name = uniqueChildName("zelk_shown_child");
    // The copy under a per-process unique name means the name lookup can match only this child.
    Child shown({"--window", "--show", "--minimize", "--record", record.string()}, copyChild(dir / name));
    ASSERT_GT(shown.pid(), 0);
    std::string otherCase = name;
    // The cast to unsigned char keeps std::toupper defined for bytes above 127.
    for (char& c : otherCase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Platform::Misc::activeWindow(otherCase);
    // A single line shows one activation that left the window no longer minimized.
    EXPECT_EQ(recordLines(record), std::vector<std::string>{"activate minimized=0"});
}

TEST(IpcActivation, LeavesAHiddenWindowAlone) {
    TestSupport::TempDir dir;
    const auto record = dir / "record";
    const std::string name = uniqueChildName("zelk_hidden_child");
    Child hidden({"--window", "--record", record.string()}, copyChild(dir / name));
    ASSERT_GT(hidden.pid(), 0);
    auto endpoint = Platform::WindowIpc::findByPid(hidden.pid());
    ASSERT_TRUE(endpoint);
    // A window that is not shown refuses activation with NotHandled. Activating it by name also
    // leaves its record empty.
    EXPECT_EQ(Platform::WindowIpc::activate(*endpoint), SendResult::NotHandled);
    Platform::Misc::activeWindow(name);
    EXPECT_TRUE(recordLines(record).empty());
}

TEST(IpcActivation, LaunchBringsTheNewProgramsWindowForward) {
    TestSupport::TempDir dir;
    const auto record = dir / "record";
    const auto ready = dir / "ready";
    unsigned long error = 0;
    // Here launch waits until the new window has been raised, so the record can be read as soon as
    // it returns.
    ASSERT_TRUE(Platform::ProcessorUtil::launch(
        childProgram().string(),
        {"--window", "--show", "--minimize", "--record", record.string(), "--ready", ready.string()}, error,
        std::chrono::seconds(60)));  // a loaded machine may start it slowly; the wait ends with the raise
    // launch returned after the new window was raised.
    EXPECT_EQ(recordLines(record), std::vector<std::string>{"activate minimized=0"});
    // The ready file holds a word and then the pid. No Child object owns this process, so the pid
    // read here is used to end it.
    std::istringstream in(readIfExists(ready));
    std::string word;
    long pid = 0;
    in >> word >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(Platform::ProcessorUtil::terminateProcess(pid));
}

TEST(IpcEndpoint, ListensPrivatelyAndCleansUp) {
    std::promise<Platform::MessageLoop*> loopReady;
    std::promise<void> done;
    std::vector<Platform::WindowMessage> received;
    std::thread owner([&] {
        auto& loop = Platform::MessageLoop::current();
        auto window = Platform::Window::create([&](const Platform::WindowMessage& m) { received.push_back(m); });
        loopReady.set_value(&loop);
        loop.run();
    });
    Platform::MessageLoop* loop = loopReady.get_future().get();

    std::error_code error;
    auto endpoint = Platform::WindowIpc::Endpoint::open(*loop, "zelk_endpoint_test", error);
    ASSERT_TRUE(endpoint) << error.message();
    struct stat st {};
    // The socket must exist as a socket file readable and writable by its owner only, meaning mode
    // 0600 with no group or other bits.
    ASSERT_EQ(::stat(endpoint->path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Both lookups must resolve to the endpoint's own path.
    EXPECT_EQ(Platform::WindowIpc::findByProgram("zelk_endpoint_test"), endpoint->path());
    EXPECT_EQ(Platform::WindowIpc::findByPid(::getpid()), endpoint->path());

    // The block arrives as sent, with dwData, whatever its content.
    const std::string block("no terminator", 13);
    // The tag is wider than 32 bits and must arrive unchanged. The block has no NUL and must
    // arrive byte for byte.
    EXPECT_EQ(Platform::WindowIpc::sendCopyData(endpoint->path(), 0xABCDEF0123ULL, block), SendResult::Delivered);
    // A block one byte over kMaxBlockSize is refused with Rejected. The callback count of one
    // below shows it never arrived.
    EXPECT_EQ(Platform::WindowIpc::sendCopyData(endpoint->path(), 0,
                                                std::string(Platform::WindowIpc::kMaxBlockSize + 1, 'z')),
              SendResult::Rejected);
    loop->quit();
    owner.join();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].id, Platform::WindowMessageId::kCopyData);
    EXPECT_EQ(received[0].dataTag, 0xABCDEF0123ULL);
    EXPECT_EQ(received[0].data, block);

    // Its loop has ended: a sender learns that nothing was handled.
    EXPECT_NE(Platform::WindowIpc::sendCopyData(endpoint->path(), 0, "x", std::chrono::milliseconds(500)),
              SendResult::Delivered);
    const auto path = endpoint->path();
    // Destroying the endpoint removes its socket file, so the program lookup no longer finds it.
    endpoint.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(Platform::WindowIpc::findByProgram("zelk_endpoint_test"));

    // The owner thread's loop is gone with its thread; use this thread's.
    std::error_code refused;
    // A name with a path separator is refused, and the error code is set.
    EXPECT_FALSE(Platform::WindowIpc::Endpoint::open(Platform::MessageLoop::current(), "../escape", refused));
    EXPECT_TRUE(refused);
}

TEST(IpcEndpoint, ForgetsEndpointsOfProgramsThatDied) {
    // A socket file left by a process that no longer exists.
    long deadPid = 0;
    {
        // The scope ends the child, so its pid belongs to a dead process afterwards.
        Child child({"--sleep"});
        deadPid = child.pid();
    }
    // The test waits until the pid has left /proc, so it cannot be mistaken for a live or zombie
    // process.
    ASSERT_TRUE(eventually([&] { return fullyGone(deadPid); }));
    const auto stale = Platform::WindowIpc::endpointPath("zelk_gone", deadPid);
    // A bound socket file is left at the path an endpoint of the dead pid would use. Closing the
    // descriptor does not remove the file.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    // Both lookups must treat the file as belonging to a dead process. Doing so removes it, as the
    // last check confirms.
    EXPECT_FALSE(Platform::WindowIpc::findByProgram("zelk_gone"));
    EXPECT_FALSE(Platform::WindowIpc::findByPid(deadPid));
    EXPECT_FALSE(std::filesystem::exists(stale));
}

TEST(IpcReceiver, FirstCallbackStaysAndTextEndsAtTheBlock) {
    std::promise<void> ready;
    std::vector<std::string> first;
    std::vector<std::string> second;
    Platform::MessageLoop* loop = nullptr;
    std::thread owner([&] {
        loop = &Platform::MessageLoop::current();
        auto window = Platform::Window::create([](const Platform::WindowMessage&) {});
        // Only the first registration takes effect. The second ipcOpen leaves the first callback
        // in place, so second stays empty.
        Platform::Misc::ipcOpen([&](std::string text) { first.push_back(text); });
        Platform::Misc::ipcOpen([&](std::string text) { second.push_back(text); });
        ready.set_value();
        loop->run();
    });
    ready.get_future().wait();
    // This process sends to its own pid. The send returns once this process's own loop on the
    // owner thread has handled the text.
    EXPECT_TRUE(Platform::Misc::ipcSend(std::to_string(::getpid()), "to myself"));
    auto endpoint = Platform::WindowIpc::findByPid(::getpid());
    ASSERT_TRUE(endpoint);
    // A raw block with no NUL still reaches the callback as the whole text.
    EXPECT_EQ(Platform::WindowIpc::sendCopyData(*endpoint, 0, "unterminated"), SendResult::Delivered);
    loop->quit();
    owner.join();
    EXPECT_EQ(first, (std::vector<std::string>{"to myself", "unterminated"}));
    EXPECT_TRUE(second.empty());
}

}  // namespace
}  // namespace ZELK::PlatformTest
