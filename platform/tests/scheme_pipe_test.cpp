/*
 * Tests SchemePipe: the fixed-size frame, the checks and log redaction applied to link text, the
 * split of command text into arguments, and the Unix seqpacket server and client. Server tests run
 * a real Server on a thread through ServerRunner and reach it with raw sockets or sendText. They
 * then read back what its text and error callbacks received. After each odd client a good frame is
 * sent, to show the server kept serving. The last group needs root: it forks children that switch
 * to uid and gid kNobody to play a second user.
 */
#include "platform/scheme_pipe.h"

#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::Platform::SchemePipe {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The uid and gid the forked children switch to when they act as another user.
constexpr uid_t kNobody = 65534;

// ---- Frame and text rules ----------------------------------------------------

TEST(SchemePipeFrame, EncodesTheFirst1023BytesAndPadsWithNul) {
    // kept is how much of the text survives: at most 1023 bytes, whatever the input length.
    struct Case {
        std::size_t length;
        std::size_t kept;
    } cases[] = {{0, 0}, {10, 10}, {1022, 1022}, {1023, 1023}, {1024, 1023}, {1500, 1023}};
    for (const Case& c : cases) {
        std::string text(c.length, 'a');
        // Cycling letters, rather than one repeated letter, make a shifted or cut copy show up in
        // the comparison.
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
        const std::string frame = encodeFrame(text);
        ASSERT_EQ(frame.size(), kFrameSize) << c.length;
        EXPECT_EQ(frame.substr(0, c.kept), text.substr(0, c.kept)) << c.length;
        // Every byte after the kept text must be NUL.
        EXPECT_EQ(frame.find_first_not_of('\0', c.kept), std::string::npos) << c.length;
        EXPECT_EQ(decodeFrame(frame.data(), frame.size()), text.substr(0, c.kept)) << c.length;
    }
}

// Decoding stops at the first NUL or at the end of the given bytes, and never returns more than
// kFrameSize bytes even when handed more.
TEST(SchemePipeFrame, DecodesUpToTheFirstNulWithinTheBytesRead) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {std::string("abc\0def", 7), "abc"},
        {std::string("\0abc", 4), ""},
        {"no-nul-short", "no-nul-short"},
        {std::string(kFrameSize, 'x'), std::string(kFrameSize, 'x')},
        {std::string(kFrameSize + 10, 'y'), std::string(kFrameSize, 'y')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeFrame(c.bytes.data(), c.bytes.size()), c.text) << c.bytes.size();
    }
}

// The prefix "zelklauncher:?app_id=1&game_name=" is 33 bytes, so 990 'g's make 1023 bytes and
// pass, while 991 make 1024 and are TooLong. The scheme must open the text in lower case. app_id
// counts only as a whole parameter name with a non-empty value, and a real app_id is still found
// after an "xapp_id". Malformed UTF-8 anywhere gives NotUtf8.
TEST(SchemePipeText, ChecksSchemeLengthControlCharactersAndAppId) {
    struct Case {
        std::string text;
        TextCheck expected;
    } cases[] = {
        {"zelklauncher:?app_id=123", TextCheck::Accepted},
        {"zelklauncher:?envi=dev&app_id=1&dummy=not_use ", TextCheck::Accepted},
        {"zelklauncher:?app_id=1&game_name=My Game&dummy=not_use -x", TextCheck::Accepted},
        {"zelklauncher:?app_id=1&game_name=\xEC\x95\x88", TextCheck::Accepted},
        {"zelklauncher:?app_id=1&game_name=\xEC\x95", TextCheck::NotUtf8},
        {"zelklauncher:?app_id=1&game_name=\xC0\xAF", TextCheck::NotUtf8},
        {"zelklauncher:?app_id=1&game_name=\xED\xA0\x80", TextCheck::NotUtf8},
        {"zelklauncher:?app_id=1&game_name=\xFF", TextCheck::NotUtf8},
        {"zelklauncher:?app_id=\xEC\x95\x88", TextCheck::UnsafeAppId},
        {"zelklauncher:?app_id=1001%22%20--purge-all%20%22", TextCheck::UnsafeAppId},
        {"zelklauncher:?app_id=..&envi=dev", TextCheck::UnsafeAppId},
        {"zelklauncher:?app_id=1&game_name=" + std::string(1023 - 33, 'g'), TextCheck::Accepted},
        {"zelklauncher:?app_id=1&game_name=" + std::string(1024 - 33, 'g'), TextCheck::TooLong},
        {"", TextCheck::NotScheme},
        {"http://x/?app_id=1", TextCheck::NotScheme},
        {"ZELKLAUNCHER:?app_id=1", TextCheck::NotScheme},
        {" zelklauncher:?app_id=1", TextCheck::NotScheme},
        {"zelklauncher:?app_id=1\n--evil", TextCheck::ControlCharacter},
        {"zelklauncher:?app_id=1\t", TextCheck::ControlCharacter},
        {"zelklauncher:?app_id=1\x7F", TextCheck::ControlCharacter},
        {"zelklauncher:?game_name=x", TextCheck::NoAppId},
        {"zelklauncher:?app_id=&envi=dev", TextCheck::NoAppId},
        {"zelklauncher:?xapp_id=5", TextCheck::NoAppId},
        {"zelklauncher:?xapp_id=5&app_id=6", TextCheck::Accepted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkText(c.text), c.expected) << c.text;
    }
}

// Each non-empty web_idp_token value becomes *** up to the next '&', blank or quote, repeated
// tokens included; an empty value and every other parameter pass unchanged.
TEST(SchemePipeText, RedactsEveryIdentityTokenValue) {
    struct Case {
        std::string text;
        std::string logged;
    } cases[] = {
        {"zelklauncher:?app_id=1", "zelklauncher:?app_id=1"},
        {"zelklauncher:?app_id=1&web_idp_token=abc.def&envi=dev",
         "zelklauncher:?app_id=1&web_idp_token=***&envi=dev"},
        {"zelklauncher:?web_idp_token=secret", "zelklauncher:?web_idp_token=***"},
        {"zelklauncher:?web_idp_token=s1&web_idp_token=s2 extra", "zelklauncher:?web_idp_token=***&web_idp_token=*** extra"},
        {"zelklauncher:?app_id=1&web_idp_token=&x=1", "zelklauncher:?app_id=1&web_idp_token=&x=1"},
        {"zelklauncher:?web_idp_token=t\"quoted", "zelklauncher:?web_idp_token=***\"quoted"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redactForLog(c.text), c.logged) << c.text;
    }
}

// The link runs to the first "&dummy=not_use" followed by a blank or the end of the text, and what
// follows splits at runs of blanks. Text with no such marker stays one argument, whatever it
// holds.
TEST(SchemePipeText, CommandTextBecomesTheLinkAndEachExtraArgument) {
    using Args = std::vector<std::string>;
    struct Case {
        std::string text;
        Args arguments;
    } cases[] = {
        {"zelklauncher:?app_id=1&dummy=not_use ", {"zelklauncher:?app_id=1&dummy=not_use"}},
        {"zelklauncher:?app_id=1&dummy=not_use", {"zelklauncher:?app_id=1&dummy=not_use"}},
        {"zelklauncher:?app_id=1&dummy=not_use -a  b", {"zelklauncher:?app_id=1&dummy=not_use", "-a", "b"}},
        // A blank inside the link does not split it.
        {"zelklauncher:?app_id=1&game_name=My Game&dummy=not_use x",
         {"zelklauncher:?app_id=1&game_name=My Game&dummy=not_use", "x"}},
        // Only a marker that ends the link counts.
        {"zelklauncher:?app_id=1&dummy=not_usefoo&dummy=not_use ", {"zelklauncher:?app_id=1&dummy=not_usefoo&dummy=not_use"}},
        // The first marker that ends the link ends it: an extra may end like the marker.
        {"zelklauncher:?app_id=1&dummy=not_use x&dummy=not_use", {"zelklauncher:?app_id=1&dummy=not_use", "x&dummy=not_use"}},
        {"zelklauncher:?app_id=1&dummy=not_use \"x&dummy=not_use y\"",
         {"zelklauncher:?app_id=1&dummy=not_use", "x&dummy=not_use y"}},
        // Quoted extras keep their blanks, quotes and empty ones; a bare backslash is literal.
        {"zelklauncher:?app_id=1&dummy=not_use \"zelk:?a=b c\" \"\" \"q\\\"r\" c\\d",
         {"zelklauncher:?app_id=1&dummy=not_use", "zelk:?a=b c", "", "q\"r", "c\\d"}},
        {"zelklauncher:?app_id=1 plain text", {"zelklauncher:?app_id=1 plain text"}},
        {"$(touch x); `y` | z", {"$(touch x); `y` | z"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commandArguments(c.text), c.arguments) << c.text;
    }
}

// ---- Server and client ---------------------------------------------------------

// A server in a private folder, run on its own thread, recording what it gets.
class ServerRunner {
public:
    // When open fails, the failure is recorded and no thread starts, so stop and server still work
    // with an empty server_.
    explicit ServerRunner(const fs::path& socket, Server::Options options = {}) {
        std::error_code error;
        server_ = Server::open(socket, options, error);
        EXPECT_TRUE(server_) << error.message();
        if (!server_) return;
        // run blocks until stop, so it gets its own thread; both callbacks run there and hand
        // results over under mutex_.
        thread_ = std::thread([this] {
            server_->run(
                [this](const std::string& text) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    texts_.push_back(text);
                    changed_.notify_all();
                },
                [this](const std::string& operation, int code) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // An error is stored as the operation text followed by the decimal code, the
                    // same form the tests build with std::to_string.
                    errors_.push_back(operation + std::to_string(code));
                    changed_.notify_all();
                });
        });
    }
    // Stopping here joins the thread even when an ASSERT ends the test early; destroying a
    // joinable std::thread would call std::terminate.
    ~ServerRunner() { stop(); }

    void stop() {
        if (!server_) return;
        // stop must come before join, since run only returns after it. reset follows join, so the
        // thread never uses a freed server. A second call finds server_ empty and returns.
        server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }

    Server* server() { return server_.get(); }

    // The next received text; nothing when none came within the limit.
    std::optional<std::string> nextText(std::chrono::milliseconds limit = 15s) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate form rechecks texts_ after every wake-up. A text that arrived before the
        // wait is taken at once, and a spurious wake-up does not end the wait early; texts come
        // out in the order received.
        if (!changed_.wait_for(lock, limit, [this] { return !texts_.empty(); })) return std::nullopt;
        std::string text = texts_.front();
        texts_.pop_front();
        return text;
    }

    std::vector<std::string> errors() {
        // Returns a copy taken under the lock, so the caller can read it while the server thread
        // adds more.
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

private:
    std::unique_ptr<Server> server_;
    std::thread thread_;
    std::mutex mutex_;  // guards texts_ and errors_
    // Signalled by both callbacks; only nextText waits on it.
    std::condition_variable changed_;
    std::deque<std::string> texts_;
    std::vector<std::string> errors_;
};

int connectRaw(const fs::path& socket) {
    // SOCK_SEQPACKET keeps each send a single packet, so the server sees one frame per write.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is copied with the last byte left for the terminating NUL; the function returns -1
    // when connect fails.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::size_t openDescriptorCount() {
    std::size_t count = 0;
    // The iterator's own open descriptor is among the entries on every call, so two counts still
    // compare fairly.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(SchemePipeServer, DefaultSocketLivesInTheRuntimeFolder) {
    EXPECT_EQ(defaultPath(), TestSupport::environment().runtimeDir() / "zelk" / "LauncherAgentSchemePipe");
}

TEST(SchemePipeServer, DeliversEachFrameAndGoesOnAfterEveryBadClient) {
    TestSupport::TempDir dir;
    const fs::path socket = dir / "pipe";
    Server::Options options;
    // A short read timeout makes the silent-client case fail after 200 ms.
    options.readTimeout = 200ms;
    ServerRunner runner(socket, options);

    // Packets of up to 1024 bytes are delivered as their text, cut at the first NUL. An empty
    // packet and a close without writing both report EPIPE, a 2000-byte packet reports EMSGSIZE
    // and silence reports ETIMEDOUT; none of these delivers any text.
    struct Case {
        const char* name;
        std::optional<std::string> packet;  // nothing: connect and close without writing
        bool keepSilent;                    // connect, stay open and never write
        std::optional<std::string> received;
        std::string error;
    } cases[] = {
        {"short text, zero padded", encodeFrame("zelklauncher:?app_id=1"), false, "zelklauncher:?app_id=1", ""},
        {"1023 bytes and the NUL", encodeFrame(std::string(1023, 'q')), false, std::string(1023, 'q'), ""},
        {"1024 bytes without NUL", std::string(1024, 'r'), false, std::string(1024, 'r'), ""},
        {"fewer than 1024 bytes", std::string("ten bytes!"), false, "ten bytes!", ""},
        {"bytes after the NUL ignored", std::string("abc\0zzz", 7), false, "abc", ""},
        {"closed without writing", std::nullopt, false, std::nullopt, "ReadFile failed. Error: " + std::to_string(EPIPE)},
        {"empty packet", std::string(), false, std::nullopt, "ReadFile failed. Error: " + std::to_string(EPIPE)},
        {"oversized packet", std::string(2000, 'o'), false, std::nullopt,
         "ReadFile failed. Error: " + std::to_string(EMSGSIZE)},
        {"silent client", std::nullopt, true, std::nullopt, "ReadFile failed. Error: " + std::to_string(ETIMEDOUT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t errorsBefore = runner.errors().size();
        int fd = connectRaw(socket);
        ASSERT_GE(fd, 0);
        if (c.packet) {
            // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising
            // SIGPIPE.
            ASSERT_EQ(::send(fd, c.packet->data(), c.packet->size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.packet->size()));
        }
        // A silent client stays open until the good frame has been served, so its read timeout,
        // and the error it records, come before that frame.
        if (!c.keepSilent) ::close(fd);

        // A good frame after each case shows the server went on; frames are
        // served in turn, so it also tells that the case was handled.
        ASSERT_EQ(sendText(socket, "zelklauncher:?app_id=next").result, SendResult::Sent);
        if (c.received) {
            EXPECT_EQ(runner.nextText(), c.received);
        }
        EXPECT_EQ(runner.nextText(), std::optional<std::string>("zelklauncher:?app_id=next"));
        if (c.keepSilent) ::close(fd);

        const std::vector<std::string> errors = runner.errors();
        // A case adds exactly one error when it fails, and none when it succeeds.
        if (c.error.empty()) {
            EXPECT_EQ(errors.size(), errorsBefore);
        } else {
            ASSERT_EQ(errors.size(), errorsBefore + 1);
            EXPECT_EQ(errors.back(), c.error);
        }
    }
}

TEST(SchemePipeServer, SocketIsPrivateAndRemovedWhenTheServerGoes) {
    TestSupport::TempDir dir;
    const fs::path socket = dir / "pipe";
    {
        // The server makes a socket file with mode 0600; after stop, nothing is left at the path,
        // and sendText reports NoServer.
        ServerRunner runner(socket);
        struct stat status{};
        ASSERT_EQ(::lstat(socket.c_str(), &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        runner.stop();
    }
    // symlink_status also sees a dangling link, so this checks that no entry of any kind remains.
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
    EXPECT_EQ(sendText(socket, "zelklauncher:?app_id=1").result, SendResult::NoServer);
}

TEST(SchemePipeServer, StopEndsAWaitingServerAndLeaksNoDescriptor) {
    TestSupport::TempDir dir;
    const fs::path socket = dir / "pipe";
    // Counted before the server exists, so the server, its accepted clients and the test's own
    // sockets must all be released by the end.
    const std::size_t before = openDescriptorCount();
    {
        Server::Options options;
        options.readTimeout = 100ms;
        ServerRunner runner(socket, options);
        ASSERT_EQ(sendText(socket, "zelklauncher:?app_id=1").result, SendResult::Sent);
        ASSERT_TRUE(runner.nextText());
        int silent = connectRaw(socket);
        int closed = connectRaw(socket);
        ::close(closed);
        ASSERT_EQ(sendText(socket, std::string(1500, 'z')).result, SendResult::Sent);
        ASSERT_EQ(sendText(socket, "zelklauncher:?app_id=2").result, SendResult::Sent);
        ASSERT_TRUE(runner.nextText());
        ::close(silent);

        // stop runs twice, here and again in runner.stop; waitStopped shows that run ended within
        // the limit after the first call.
        runner.server()->stop();
        EXPECT_TRUE(runner.server()->waitStopped(15s));
        runner.stop();
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

// With no descriptor left for a waiting client the server reports that the
// next instance could not be made, and serves on.
TEST(SchemePipeServer, NoDescriptorForTheNextClientIsReportedAsSuch) {
    TestSupport::TempDir dir;
    std::error_code error;
    auto server = Server::open(dir / "pipe", {}, error);
    ASSERT_TRUE(server) << error.message();
    const int client = connectRaw(dir / "pipe");
    ASSERT_GE(client, 0);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor number, so every number below it is in use; closing
    // it restores that state.
    const int lowestFree = ::dup(client);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit lowered = saved;
    // E.g. with 0 to 5 in use, dup gives 6, and a limit of 6 allows no new descriptor, so
    // accepting the waiting client fails with EMFILE.
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);  // no new descriptor from here on
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<std::string> errors;
    // run is called on this thread; the error callback stops the server, so run returns after the
    // first report.
    server->run(nullptr, [&](const std::string& operation, int code) {
        errors.push_back(operation + std::to_string(code));
        server->stop();
    });
    // Restored before the check below, so later tests in the run can open descriptors again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ::close(client);
    EXPECT_EQ(errors, std::vector<std::string>{"Failed to create named pipe. Error: " + std::to_string(EMFILE)});
}

TEST(SchemePipeServer, StopBeforeRunMakesRunReturnAtOnce) {
    TestSupport::TempDir dir;
    std::error_code error;
    auto server = Server::open(dir / "pipe", {}, error);
    ASSERT_TRUE(server) << error.message();
    // A server that has not run counts as stopped.
    EXPECT_TRUE(server->waitStopped(0ms));
    server->stop();
    server->run(nullptr, nullptr);  // returns: the stop came first
    EXPECT_TRUE(server->waitStopped(0ms));
}

TEST(SchemePipeServer, OpenReplacesOnlyAStaleSocket) {
    TestSupport::TempDir dir;
    // A socket file whose server is gone.
    const fs::path stale = dir / "stale";
    {
        // Binding without listening, then closing, leaves a socket file at the path on which
        // nobody accepts.
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    std::error_code error;
    auto replaced = Server::open(stale, {}, error);
    EXPECT_TRUE(replaced) << error.message();

    // A live server keeps its socket.
    auto second = Server::open(stale, {}, error);
    // replaced is still open, so its socket is live and a second open on the same path fails with
    // address_in_use.
    EXPECT_FALSE(second);
    EXPECT_EQ(error, std::errc::address_in_use);

    // Any other file stays as it is.
    const fs::path regular = dir / "regular";
    TestSupport::writeFile(regular, "keep");
    EXPECT_FALSE(Server::open(regular, {}, error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(TestSupport::readFile(regular), "keep");

    // The temp folder plus a 200-character name is longer than sun_path can hold.
    EXPECT_FALSE(Server::open(dir / std::string(200, 'n'), {}, error));
    EXPECT_EQ(error, std::errc::filename_too_long);
}

TEST(SchemePipeClient, ReportsAMissingServerAndAFullQueue) {
    TestSupport::TempDir dir;
    EXPECT_EQ(sendText(dir / "none", "zelklauncher:?app_id=1").result, SendResult::NoServer);

    // A server that does not accept: its queue fills, and a client then waits
    // for the given time and gives up.
    std::error_code error;
    auto server = Server::open(dir / "pipe", {}, error);
    ASSERT_TRUE(server);
    std::vector<int> queued;
    // Nonblocking connects fill the listen queue of a server that never runs. The first refused
    // connect ends the loop, and the check below proves the queue filled before 64.
    for (int i = 0; i < 64; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, (dir / "pipe").c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }
    ASSERT_LT(queued.size(), 64u);
    // With the queue full, sendText waits the given 50 ms and then reports Busy.
    const SendOutcome outcome = sendText(dir / "pipe", "zelklauncher:?app_id=1", 50ms);
    EXPECT_EQ(outcome.result, SendResult::Busy);
    for (int fd : queued) ::close(fd);
}

// ---- Peers of another user (needs root to make one) ------------------------

// Runs `body` in a child that has become `nobody`; its exit code.
int asNobody(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group is set before the user, since after dropping to kNobody the child may no
        // longer change its group; exit code 90 marks a failed switch.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit by signal maps to 99, so only a normal exit can yield the body's code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// A folder under /tmp that every user may enter, removed afterwards.
class SharedFolder {
public:
    explicit SharedFolder(const std::string& tag)
        : path_(fs::path("/tmp") / ("zelk-" + tag + "-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
        fs::permissions(path_, fs::perms::all);
    }
    ~SharedFolder() {
        // Errors are ignored so the destructor never throws.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

TEST(SchemePipePeers, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // A folder and socket that let everybody connect, as a misconfigured
    // runtime folder would: the credential check is what stops the peer.
    SharedFolder dir("peer");
    const fs::path socket = dir / "pipe";
    {
        ServerRunner runner(socket);
        // The server runs as root, and the socket is opened to everyone, so only the server's own
        // peer check can refuse the kNobody client.
        ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);

        // A raw client: ours would refuse a server of another user itself.
        int code = asNobody([&] {
            int fd = connectRaw(socket);
            if (fd < 0) return 1;
            // The server may refuse and close before the frame goes out.
            const std::string frame = encodeFrame("zelklauncher:?app_id=other");
            (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            return 0;
        });
        EXPECT_EQ(code, 0);
        // The child has exited by now, so when this frame arrives the refused peer has already
        // been handled and its single error recorded.
        ASSERT_EQ(sendText(socket, "zelklauncher:?app_id=own").result, SendResult::Sent);
        EXPECT_EQ(runner.nextText(), std::optional<std::string>("zelklauncher:?app_id=own"));
        const auto errors = runner.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Peer refused. Uid: " + std::to_string(kNobody));
    }
}

TEST(SchemePipePeers, ThePrivateSocketCannotBeReachedByAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    SharedFolder dir("peer2");
    const fs::path socket = dir / "pipe";
    {
        // kNobody's sendText fails at connect with EACCES, and nothing is sent.
        ServerRunner runner(socket);  // 0600, as the server makes it
        int code = asNobody([&] {
            SendOutcome outcome = sendText(socket, "zelklauncher:?app_id=other");
            return outcome.result == SendResult::ConnectFailed && outcome.error == EACCES ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
    }
}

TEST(SchemePipePeers, TheClientRefusesAServerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    SharedFolder dir("peer3");
    const fs::path socket = dir / "pipe";
    int ready[2];
    // The pipe tells the parent when the child's server is listening, so sendText does not race
    // the socket's creation.
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
        std::error_code error;
        auto server = Server::open(socket, {}, error);
        // Exit codes 91 and 92 mark a failed open or a failed signal.
        if (!server) ::_exit(91);
        ::chmod(socket.c_str(), 0666);
        char one = 1;
        if (::write(ready[1], &one, 1) != 1) ::_exit(92);
        // run does not return here on its own; the parent kills the child when done.
        server->run(nullptr, nullptr);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent's write end was closed first, so a child that dies before writing makes read
    // return 0 and fail, instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const SendOutcome outcome = sendText(socket, "zelklauncher:?app_id=1");
    // The server belongs to kNobody, not to the root client, so sendText refuses it as WrongPeer.
    EXPECT_EQ(outcome.result, SendResult::WrongPeer);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace ZELK::Platform::SchemePipe
