/*
 * Shared helpers for the devserver tests: a libcurl request that collects status, body and
 * lower-cased headers; a source tree writer and content build for the fixture; a SHA-1 wrapper;
 * and a PATH-searching program runner. fetch holds no state between calls. Each call creates and
 * frees its own curl handle and header list.
 */
#include "devserver_test_support.h"

#include <algorithm>
#include <cctype>

#include <spawn.h>
#include <sys/wait.h>

#include "devserver/content_builder.h"
#include "devserver/file_digest.h"
#include "devserver/patch_maker.h"
#include "testsupport/isolated_env.h"

extern char** environ;

namespace ZELK::DevServer::TestHelpers {

using ZELK::TestSupport::writeFile;

namespace {
// libcurl treats any return other than the byte count it passed as an error and aborts the
// transfer, so the full size is always returned.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    static_cast<Fetched*>(user)->body.append(data, size * count);
    return size * count;
}
// Lines without a colon, such as the status line and the blank line ending the headers, are
// skipped. A header repeated in one answer keeps only its last value.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    std::string line(data, size * count);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        // Only leading spaces are trimmed; trailing CR and LF come off below, so "Content-Type:
        // text/x\r\n" is stored as "content-type" mapped to "text/x".
        value.erase(0, value.find_first_not_of(' '));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        static_cast<Fetched*>(user)->headers[name] = value;
    }
    return size * count;
}
}  // namespace

Fetched fetch(const std::string& url, const FetchOptions& options) {
    Fetched out;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeoutSeconds);
    // Keeps any proxy set in the environment out of requests to the local server.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    if (options.pathAsIs) curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // HEAD needs NOBODY rather than a custom method, or libcurl would wait for a body that never
    // comes.
    if (options.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (options.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    }
    if (!options.body.empty()) {
        // Setting POSTFIELDS makes libcurl send a POST when no custom method is set, so a body
        // with the default GET goes out as POST. The explicit size allows bodies that contain NUL
        // bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.body.size()));
    }
    struct curl_slist* headers = nullptr;
    if (!options.range.empty()) headers = curl_slist_append(headers, ("Range: " + options.range).c_str());
    // Every body is labelled as JSON whatever the method.
    if (!options.body.empty()) headers = curl_slist_append(headers, "Content-Type: application/json;charset=utf-8");
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    out.result = curl_easy_perform(curl);
    // status stays 0 when no answer arrived, for example on a connection or TLS failure.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return out;
}

// The three game builds share 3000 'g' and 2000 'x' bytes around a version text, so each step
// changes bin/game and yields one modify patch. data/old.txt exists only in 1.0.9 and is removed,
// data/new.txt is added in 1.0.10 and kept unchanged in 1.0.11, and a path with spaces needs
// escaping.
void writeFixtureSource(const std::filesystem::path& s) {
    writeFile(s / "launcher/1.0.0/Zelk_Launcher", "launcher one");
    writeFile(s / "launcher/1.1.0/Zelk_Launcher", "launcher two");
    writeFile(s / "launcher/1.1.0/resources/html/index.html", "<html></html>");
    const std::string meta = R"({"launch": "bin/game", "icon": "icon.png"})";
    for (const std::string v : {"1.0.9", "1.0.10", "1.0.11"}) {
        const auto dir = s / "apps/500" / v;
        writeFile(dir / "meta.json", meta);
        writeFile(dir / "icon.png", "icon bytes");
        writeFile(dir / "bin/game", std::string(3000, 'g') + "game build " + v + std::string(2000, 'x'));
    }
    writeFile(s / "apps/500/1.0.9/data/old.txt", "removed in 1.0.10");
    writeFile(s / "apps/500/1.0.10/data/new.txt", "added in 1.0.10");
    writeFile(s / "apps/500/1.0.11/data/new.txt", "added in 1.0.10");
    writeFile(s / "apps/500/1.0.11/data/save folder/space name.txt", "a path that needs escaping");
    writeFile(s / "provision/get-agreement.json", R"({"agreement": "fixture"})");
    writeFile(s / "promo.png", "png bytes");
    writeFile(s / "site.json", R"({
        "launcher": {"notice": {"title": "New launcher", "contents": "Details"}},
        "apps": {"500": {"commandline": "app_id=500&game_name=Fixture",
                         "unreleased": ["1.0.11"],
                         "excludePath": ["saves/"],
                         "images": [{"link": "https://example.invalid/a", "image": "promo.png"}]}}})");
}

// Writes the source first, so calling it again over an existing source brings back every fixture
// file.
void buildFixtureContent(const std::filesystem::path& source, const std::filesystem::path& content) {
    writeFixtureSource(source);
    buildContent(source, content, makePatch);
}

std::string sha1Hex(const std::string& bytes) { return sha1HexOfBytes(bytes); }

// Returns -1 when the program cannot be spawned, cannot be waited for, or ends by a signal, so -1
// never means an exit status.
int runProgram(const std::vector<std::string>& args) {
    // posix_spawnp needs non-const char pointers, so the arguments are copied into strings the
    // call may point into.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ZELK::DevServer::TestHelpers
