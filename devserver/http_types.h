#pragma once

#include <map>
#include <string>
#include <vector>

namespace ZELK::DevServer {

// One request as the route handlers see it. Header names are lower case.
struct Request {
    std::string listener;   // "main", "mirror", "http" or "control"
    std::string scheme;     // "https" or "http"
    std::string authority;  // host[:port] to put into URLs handed back to the client
    std::string method;     // "GET", "HEAD", "POST", ...
    std::string target;     // path and query as received
    std::string path;       // target without the query, still percent-encoded
    std::vector<std::string> segments;  // path segments, percent-decoded
    std::map<std::string, std::string> params;  // values of the route's {names}
    std::string tail;       // decoded rest of the path matched by a trailing "*"
    std::map<std::string, std::string> headers;
    std::string body;
    bool ignoreRange = false;  // set by a fault: answer ranged requests with 200

    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
    std::string baseUrl() const { return scheme + "://" + authority; }
};

// One answer. For HEAD the connection sends the headers only, with
// Content-Length taken from `contentLength` when it is set.
struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    long long contentLength = -1;  // overrides body.size() in the header (HEAD)

    static Response json(int status, const std::string& jsonText);
    static Response error(int status, const std::string& reason);
    void setHeader(const std::string& name, const std::string& value);
};

const char* reasonPhrase(int status);

// Percent-decodes one path segment; false when an escape is malformed.
bool percentDecode(const std::string& in, std::string& out);
// Percent-encodes every byte outside letters, digits and "-_.~", keeping "/".
std::string percentEncodePath(const std::string& path);

}  // namespace ZELK::DevServer
