// Start of a large install: how long a game file list of N entries (100,000
// by default) takes from the list request to the downloader's first file
// request, in the steps the launcher takes (request and parse the list,
// turn it into download entries, start the multi-file downloader).
//
//   list_start_bench [--files N] [--dir FOLDER]
//
// A small HTTP server on 127.0.0.1 answers the list request with a generated
// list and notes the arrival of the first other request (a file); it answers
// that with 503, and the run is stopped there. Target (reported, not
// asserted): the first request within a second for 100,000 entries. The exit
// status is non-zero only when the list is refused or no file is requested.

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/game_responses.h"
#include "protocol/http_client.h"
#include "protocol/http_request.h"
#include "protocol/http_response.h"
#include "protocol/launcher_network.h"
#include "protocol/server_addresses.h"
#include "service/multi_file_downloader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ZELK;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

std::string fileList(int files, const std::string& base) {
    std::string body = R"({"files":[)";
    body.reserve(static_cast<std::size_t>(files) * 200 + 16);
    for (int i = 0; i < files; ++i) {
        const std::string path = "data/pack" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".bin";
        if (i) body += ',';
        body += R"({"path":")" + path + R"(","fileHash":"da39a3ee5e6b4b0d3255bfef95601890afd80709","fileSize":)" +
                std::to_string(1000 + i % 5000) + R"(,"downloadUrl":")" + base + "/files/" + path + "\"}";
    }
    return body + "]}";
}

// Serves one connection at a time: the list for the list request, 503 for
// anything else, whose first arrival it notes.
class ListServer {
public:
    explicit ListServer(int files) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("list_start_bench: listen");
            std::exit(1);
        }
        base_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        body_ = fileList(files, base_);
        thread_ = std::thread([this] { serve(); });
    }
    ~ListServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    const std::string& base() const { return base_; }
    const std::string& body() const { return body_; }
    std::future<Clock::time_point> firstFileRequest() { return first_.get_future(); }

private:
    void serve() {
        bool noted = false;
        while (!stopping_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const bool isList = request.rfind("GET /apps/", 0) == 0;
            if (!isList && !noted && !request.empty()) {
                first_.set_value(Clock::now());
                noted = true;
            }
            static const std::string kNone;
            const std::string& payload = isList ? body_ : kNone;  // the list is not copied
            const std::string head = std::string(isList ? "HTTP/1.1 200 OK" : "HTTP/1.1 503 Busy") +
                                     "\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(payload.size()) + "\r\nConnection: close\r\n\r\n";
            writeAll(connection, head);
            writeAll(connection, payload);
            ::close(connection);
        }
    }
    static void writeAll(int fd, const std::string& text) {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
            if (wrote <= 0) return;
            done += static_cast<std::size_t>(wrote);
        }
    }

    int listener_ = -1;
    std::string base_;
    std::string body_;
    std::atomic<bool> stopping_{false};
    std::promise<Clock::time_point> first_;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    int files = 100000;
    fs::path dir = fs::temp_directory_path() / ("list_start_bench-" + std::to_string(::getpid()));
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--files") files = std::atoi(argv[i + 1]);
        if (name == "--dir") dir = argv[i + 1];
    }
    fs::remove_all(dir);

    ListServer server(files);
    Protocol::ServerAddresses addresses;
    addresses.webBaseOverride = server.base();
    Protocol::ServerAddresses::replace(addresses);
    std::future<Clock::time_point> firstFile = server.firstFileRequest();
    const double peakBefore = peakMiB();
    const long faultsBefore = pageFaults();

    const auto start = Clock::now();
    auto request = Service::LauncherNetwork().requestGameInfo("1001", "1.0.0");
    const auto response = request ? request->getResponse() : nullptr;
    if (!response || !response->isSuccess()) {
        std::fprintf(stderr, "list_start_bench: the list was refused (%d)\n", response ? response->getStatusCode() : 0);
        return 1;
    }
    // As the launcher does: the list is taken from the answer and handed on.
    std::vector<Protocol::LauncherFileItem> list = response->takeFiles();
    const std::size_t listedCount = list.size();
    const auto listed = Clock::now();
    std::vector<Service::DownloadFileEntry> entries;
    entries.reserve(list.size());
    for (auto& item : list) entries.emplace_back(std::move(item), 1);
    std::vector<Protocol::LauncherFileItem>().swap(list);
    const auto prepared = Clock::now();
    std::optional<Clock::time_point> firstAt;
    long faultsToFirst = 0;
    {
        Service::MultiFileDownloader downloader(dir.string(), std::move(entries),
                                                std::make_shared<Service::FileDownloadPercentageCalculator>());
        auto result = downloader.start();
        if (firstFile.wait_for(std::chrono::seconds(60)) == std::future_status::ready) firstAt = firstFile.get();
        faultsToFirst = pageFaults() - faultsBefore;
        downloader.stop();
        result.wait();
    }
    fs::remove_all(dir);
    if (listedCount != static_cast<std::size_t>(files) || !firstAt) {
        std::fprintf(stderr, "list_start_bench: %zu of %d entries read, %s\n", listedCount, files,
                     firstAt ? "a file was requested" : "no file was requested within 60 s");
        return 1;
    }
    const double peakAfter = peakMiB();

    // The parse alone, from the body in memory; after the timed start, so
    // that the start finds the heap as a launcher does.
    const auto parseStart = Clock::now();
    const std::size_t parsed =
        Protocol::LauncherGameInfoResponse(std::make_shared<Core::HTTPResponse>(
                                               Core::HTTPStatus(200, "OK"), std::make_shared<Core::HTTPRequest>(),
                                               Core::HTTPHeader(), server.body(), Core::HTTPVersion::Http11))
            .getFiles()
            .size();
    const double parseSeconds = secondsBetween(parseStart, Clock::now());

    // The transfer alone: the same list request through the HTTP client.
    auto listRequest = std::make_shared<Core::HTTPRequest>();
    listRequest->setURL(Core::URL(server.base() + "/apps/1001/versions/1.0.0"));
    listRequest->setMethod(Core::HTTPMethod::Get);
    const auto transferStart = Clock::now();
    const std::size_t transferred = Core::HTTPClient::getInstance().request(listRequest)->getBody().size();
    const double transferSeconds = secondsBetween(transferStart, Clock::now());

    std::printf("list of %zu entries (%.1f MiB of JSON)\n", listedCount, server.body().size() / (1024.0 * 1024.0));
    std::printf("  request and parse of the list  %8.3f s\n", secondsBetween(start, listed));
    std::printf("  download entries built         %8.3f s\n", secondsBetween(listed, prepared));
    std::printf("  downloader start to 1st request%8.3f s\n", secondsBetween(prepared, *firstAt));
    std::printf("  time to the first file request %8.3f s   (target: within 1 s)\n", secondsBetween(start, *firstAt));
    std::printf("  page faults to the 1st request %8ld\n", faultsToFirst);
    std::printf("  peak memory of the process     %8.1f MiB (%.1f MiB before the list)\n", peakAfter, peakBefore);
    std::printf("  parse of the list alone        %8.3f s (%zu entries, afterwards)\n", parseSeconds, parsed);
    std::printf("  transfer of the list alone     %8.3f s (%zu bytes, afterwards)\n", transferSeconds, transferred);
    return 0;
}
