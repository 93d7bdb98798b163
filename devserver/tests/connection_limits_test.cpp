// The listener's limits as a misbehaving or crowding client meets them, over
// plain sockets so the test controls every byte and every pause.
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "devserver_fixture.h"

namespace ZELK::DevServer::TestHelpers {
namespace {

using namespace std::chrono_literals;

// Bound of every wait below; the limits under test are far shorter.
constexpr int kPatienceMs = 20000;

class Client {
public:
    explicit Client(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What the server sends until it closes; stops early when it stays silent.
    std::string readToEnd() {
        std::string all;
        char buf[4096];
        for (pollfd p{fd_, POLLIN, 0}; ::poll(&p, 1, kPatienceMs) == 1;) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closedByServer_ = true;
                break;
            }
            all.append(buf, static_cast<std::size_t>(n));
        }
        return all;
    }
    bool closedByServer() const { return closedByServer_; }
    bool closedNow() {
        char c;
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && ::recv(fd_, &c, 1, 0) <= 0;
    }

private:
    int fd_;
    bool connected_ = false;
    bool closedByServer_ = false;
};

std::string statusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

const std::string kGet = "GET /launcher/info/500/en HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class ShortTimeoutsTest : public DevServerTest {
protected:
    Testing::DevServerOptions options() const override {
        return {contentDir(), "", {"--idle-timeout", "0.3", "--transfer-timeout", "1"}, {}};
    }
};

TEST_F(ShortTimeoutsTest, SilentAndTricklingClientsAreClosed) {
    Client silent(server->httpPort());
    ASSERT_TRUE(silent.connected());
    EXPECT_EQ(silent.readToEnd(), "");
    EXPECT_TRUE(silent.closedByServer());

    // Kept alive after an answer, then idle.
    Client kept(server->httpPort());
    ASSERT_TRUE(kept.send(kGet));
    EXPECT_EQ(statusLine(kept.readToEnd()), "HTTP/1.1 200 OK");
    EXPECT_TRUE(kept.closedByServer());

    // A header sent a byte at a time never idles, yet takes longer than a request may.
    Client trickle(server->httpPort());
    ASSERT_TRUE(trickle.send("GET /launcher/info/500/en HTTP/1.1\r\nX-Slow: "));
    bool closed = false;
    for (int i = 0; i < kPatienceMs / 50 && !closed; ++i) {
        std::this_thread::sleep_for(50ms);
        closed = !trickle.send("a") || trickle.closedNow();
    }
    EXPECT_TRUE(closed);
}

TEST_F(ShortTimeoutsTest, ASlowAnswerLongerThanTheTransferTimeoutStillArrivesWhole) {
    // Each slice of the answer has its own time-out, not the whole answer.
    const std::string path = "/files/apps/500/1.0.10/bin/game";
    const std::string all = ZELK::TestSupport::readFile(sourceDir() / "apps/500/1.0.10/bin/game");
    server->setFaults(R"({"path": ")" + path + R"(", "mode": "slow", "bytesPerSecond": 2500, "count": 1})");
    Fetched f = get(path);
    EXPECT_EQ(f.result, CURLE_OK) << curl_easy_strerror(f.result);
    EXPECT_EQ(f.body, all);
}

class ConnectionCapTest : public DevServerTest {
protected:
    Testing::DevServerOptions options() const override {
        return {contentDir(), "", {"--max-connections", "2"}, {}};
    }
};

TEST_F(ConnectionCapTest, ConnectionsBeyondTheCapGet503UntilOneEnds) {
    auto holders = std::make_unique<std::pair<Client, Client>>(server->httpPort(), server->httpPort());
    ASSERT_TRUE(holders->first.connected() && holders->second.connected());

    Client third(server->httpPort());
    ASSERT_TRUE(third.send(kGet));
    const std::string refused = third.readToEnd();
    EXPECT_EQ(statusLine(refused), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(refused.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(third.closedByServer());

    holders.reset();
    // The server sees the holders go on its own time; bounded retries.
    long status = 0;
    for (int i = 0; i < 200 && status != 200; ++i) {
        if (i > 0) std::this_thread::sleep_for(50ms);
        status = fetch(server->plainBaseUrl() + "/launcher/info/500/en").status;
    }
    EXPECT_EQ(status, 200);
}

class BodyLimitTest : public DevServerTest {};

TEST_F(BodyLimitTest, BodiesAboveTheLimitGet413AndSmallerOnesAreServed) {
    Client big(server->httpPort());
    ASSERT_TRUE(big.send("POST /v1/recv HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Content-Length: 5242880\r\n\r\n{\"a\":\""));
    EXPECT_EQ(statusLine(big.readToEnd()), "HTTP/1.1 413 Content Too Large");
    EXPECT_TRUE(big.closedByServer());

    Fetched ok = get("/v1/recv", {.method = "POST", .body = "\"" + std::string(1024 * 1024, 'a') + "\""});
    EXPECT_EQ(ok.status, 200);
}

}  // namespace
}  // namespace ZELK::DevServer::TestHelpers
