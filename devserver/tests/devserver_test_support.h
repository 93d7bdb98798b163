#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace ZELK::DevServer::TestHelpers {

struct FetchOptions {
    std::string method = "GET";
    std::string caFile{};        // empty: the system's default bundle
    std::string range{};         // value of a Range header, e.g. "bytes=0-4"
    std::string body{};          // sent when not empty
    long timeoutSeconds = 30;
    bool pathAsIs = false;       // send "/../" unchanged
};

struct Fetched {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
};

// One request with plain libcurl, TLS verification on.
Fetched fetch(const std::string& url, const FetchOptions& options = {});

// Writes a small source tree for the content builder:
//   launcher 1.0.0 and 1.1.0; app "500" with versions 1.0.9, 1.0.10, 1.0.11
//   (1.0.11 unreleased), files that are kept, changed, added and removed;
//   provision fixture "get-agreement".
void writeFixtureSource(const std::filesystem::path& source);

// Builds the fixture into `content` with the real patch maker.
void buildFixtureContent(const std::filesystem::path& source, const std::filesystem::path& content);

std::string sha1Hex(const std::string& bytes);

// Runs a program (found on PATH) with arguments; returns its exit status.
int runProgram(const std::vector<std::string>& argv);

}  // namespace ZELK::DevServer::TestHelpers
