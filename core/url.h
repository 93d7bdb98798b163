#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/percent_encoding.h"

namespace ZELK::Core {

// A parsed URL: server addresses, download links and the "zelklauncher:"
// start link alike. Components are kept as received (never decoded in place);
// the percent-encoded form is built on demand by toEncodedString. urlEncode
// and urlDecode come with this header.
class IURL {
public:
    virtual bool operator==(const std::string& text) const = 0;
    virtual bool operator==(std::string_view text) const = 0;
    virtual bool operator==(const IURL& other) const = 0;
    virtual std::string toString() const = 0;
    virtual std::string getScheme() const = 0;
    virtual std::string getHost() const = 0;
    virtual std::string getPort() const = 0;
    virtual std::string getPath() const = 0;
    virtual std::string getQueryParameter(const std::string& key) const = 0;
    virtual std::string getQuery() const = 0;
    virtual std::string getFragment() const = 0;
    virtual std::map<std::string, std::string> getQueryParameters() const = 0;
    virtual void addQueryParameter(const std::string& key, const std::string& value) = 0;
    virtual void appendPath(const std::string& segment) = 0;
    virtual void setScheme(const std::string& scheme) = 0;
    virtual void setHost(const std::string& host) = 0;
    virtual void setPort(const std::string& port) = 0;
    virtual std::string getURLString() const = 0;
    virtual std::string toEncodedString() const = 0;
    virtual ~IURL() = default;

    // The names that the remote agent's code uses for two operations above.
    bool equals(const IURL& other) const { return *this == other; }
    void setQueryParameter(const std::string& key, const std::string& value) { addQueryParameter(key, value); }

protected:
    IURL() = default;
    IURL(const IURL&) = default;
    IURL& operator=(const IURL&) = default;
};

// Not synchronised: concurrent reads are safe, writers need exclusion.
class URL : public IURL {
public:
    URL();
    URL(const std::string& text);
    URL(const char* text);
    URL(const IURL& other);  // parses other.getURLString()
    URL(const URL& other);
    URL& operator=(const URL& other);
    ~URL() override;

    using IURL::operator==;
    bool operator==(const std::string& text) const override;
    bool operator==(std::string_view text) const override;
    bool operator==(const IURL& other) const override;
    // Disambiguates URL == URL and URL == "literal".
    bool operator==(const URL& other) const { return *this == static_cast<const IURL&>(other); }
    bool operator==(const char* text) const { return *this == std::string_view(text); }

    std::string toString() const override;
    std::string getScheme() const override;
    std::string getHost() const override;
    std::string getPort() const override;
    std::string getPath() const override;
    std::string getQueryParameter(const std::string& key) const override;
    std::string getQuery() const override;
    std::string getFragment() const override;
    std::map<std::string, std::string> getQueryParameters() const override;
    void addQueryParameter(const std::string& key, const std::string& value) override;
    void appendPath(const std::string& segment) override;
    void setScheme(const std::string& scheme) override;
    void setHost(const std::string& host) override;
    void setPort(const std::string& port) override;
    std::string getURLString() const override;
    std::string toEncodedString() const override;

    // The path segments as stored.
    const std::vector<std::string>& getPathSegments() const { return pathSegments_; }

private:
    // Plain functions: usable during static initialisation of other units.
    using Transform = std::string (*)(const std::string&);
    void parse(const std::string& text);
    std::string build(const Transform& f) const;
    std::string buildQuery(const Transform& f) const;

    std::string scheme_;
    std::string host_;
    std::string port_;
    std::string fragment_;
    std::vector<std::string> pathSegments_;
    std::map<std::string, std::string> queryParameters_;
};

}  // namespace ZELK::Core
