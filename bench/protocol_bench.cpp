// Speed of the protocol layer's text work: URL parsing and encoding, JSON
// parsing into the SDK value, and a launcher file list's parse. Run by hand.
#include <benchmark/benchmark.h>

#include <string>

#include "protocol/launcher_responses.h"
#include "protocol/url.h"
#include "protocol/zelk_json.h"

namespace {

// Builds a body with one object per file, carrying path, fileHash, fileSize and downloadUrl; zero
// files give an empty list.
std::string fileListBody(int files) {
    std::string body = R"({"files":[)";
    for (int i = 0; i < files; ++i) {
        if (i) body += ",";
        // Only the path and URL vary with i; the hash and size are the same in every entry.
        body += R"({"path":"data/pak)" + std::to_string(i) + R"(.bin","fileHash":"da39a3ee5e6b4b0d3255bfef95601890afd80709",)"
                R"("fileSize":123456,"downloadUrl":"https://cdn.example/files/data/pak)" +
                std::to_string(i) + R"(.bin"})";
    }
    return body + "]}";
}

void BM_UrlParse(benchmark::State& state) {
    const std::string text = "https://launcher.example:8443/apps/1001/versions/1.0.2/platform/W/ip/167772161"
                             "?b=two%20words&a=1&redirect=https://x/y?z#frag";
    // DoNotOptimize keeps each constructed URL from being discarded, so every iteration really
    // parses.
    for (auto _ : state) benchmark::DoNotOptimize(ZELK::Core::URL(text));
}
BENCHMARK(BM_UrlParse);

void BM_UrlEncodedString(benchmark::State& state) {
    // Built once outside the loop, so only toEncodedString is timed; the text holds spaces and a
    // non-ASCII character to encode.
    ZELK::Core::URL url("https://launcher.example/a b/c?k=v w&x=ü#f");
    for (auto _ : state) benchmark::DoNotOptimize(url.toEncodedString());
}
BENCHMARK(BM_UrlEncodedString);

void BM_ZelkJsonParse(benchmark::State& state) {
    // The body is built once per argument, outside the timed loop; range(0) is 100 or 10000
    // entries.
    const std::string body = fileListBody(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ZELK::Core::ZELKJson::parse(body));
    // Reports throughput as body bytes over all iterations.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ZelkJsonParse)->Arg(100)->Arg(10000);

void BM_FileListResponse(benchmark::State& state) {
    // The response is built once; each iteration constructs the wrapper from it and calls
    // getFiles, so both are timed.
    auto response = std::make_shared<ZELK::Core::HTTPResponse>(
        ZELK::Core::HTTPStatus(200, "OK"), std::make_shared<ZELK::Core::HTTPRequest>(), ZELK::Core::HTTPHeader(),
        fileListBody(static_cast<int>(state.range(0))), ZELK::Core::HTTPVersion::Http11);
    for (auto _ : state) benchmark::DoNotOptimize(ZELK::Protocol::LauncherFileInfoResponse(response).getFiles());
}
BENCHMARK(BM_FileListResponse)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
