#pragma once

#include <map>
#include <string>
#include <vector>

namespace ZELK::Platform {

// The parsed start link of the command-line manager: scheme, host, port, path
// segments, query and fragment, with query values kept raw. Parsing follows
// the URL type of the HTTP layer, which sits above this library; only what
// the manager needs is here. Never throws on any text. Immutable value.
class SchemeUrl {
public:
    SchemeUrl() = default;
    explicit SchemeUrl(const std::string& text);

    const std::string& getScheme() const { return scheme_; }
    const std::string& getHost() const { return host_; }
    const std::string& getPort() const { return port_; }
    // Key to raw value; of a repeated key the first wins.
    const std::map<std::string, std::string>& getQueryParameters() const { return query_; }

    // Scheme "://", host, ":" port, "/" segments, "?" pairs in ascending key
    // order, "#" fragment; nothing encoded or decoded.
    std::string toString() const;

    // Percent-decoding: "%" and two hex digits of either case give one byte;
    // everything else ("+" included) is copied.
    static std::string decode(const std::string& text);

private:
    std::string scheme_;
    std::string host_;
    std::string port_;
    std::string fragment_;
    std::vector<std::string> path_;
    bool hasPath_ = false;
    std::map<std::string, std::string> query_;
};

}  // namespace ZELK::Platform
