#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/protocol_request.h"

namespace ZELK::Protocol {

// The local IPv4 address as one number (first octet in the top byte), in
// decimal digits.
std::string localClientAddressText();

// The shared operations of the launcher requests: a GET of the web base
// address followed by getPath(), without body, headers, parameters or common
// identifiers. R is the response class that onResponse makes.
// Each request class keeps one client-address text for the process,
// computed by its first request under a lock.
template <class R>
class Launcher : public ProtocolJsonRequest {
public:
    Core::URL getUrl() const override;
    Core::HTTPMethod getMethod() const override { return Core::HTTPMethod::Get; }
    std::string getBody() const override { return std::string(); }
    Core::HTTPHeader getHeader() const override { return Core::HTTPHeader(); }
    std::string getCISubKey() const override { return std::string(); }
    bool useCI() const override { return false; }
    void setHeader(const std::string&, const std::string&) override {}
    std::map<std::string, std::string> getURLParameters() const override { return {}; }
    std::vector<std::string> requiredParams() const override { return {std::string()}; }
    void onResponse(std::shared_ptr<Core::IHTTPResponse> response) override { response_ = std::make_shared<R>(response); }

    // Stores the path values in order; a class that needs n values and gets
    // fewer throws std::out_of_range("invalid vector subscript").
    virtual void setParameters(std::vector<std::string> parameters) = 0;
    virtual std::string getPath() const = 0;

    void setClientIP(unsigned address) {
        ClientAddress& a = clientAddress();
        std::lock_guard<std::mutex> lock(a.mutex);
        a.text = std::to_string(address);
    }
    std::string getClientIP() const {
        ClientAddress& a = clientAddress();
        std::lock_guard<std::mutex> lock(a.mutex);
        if (a.text.empty()) a.text = localClientAddressText();
        return a.text;
    }

    // Empty until onResponse ran.
    std::shared_ptr<R> getResponse() const { return response_; }

protected:
    static const std::string& requiredValue(const std::vector<std::string>& values, size_t index) {
        if (index >= values.size()) throw std::out_of_range("invalid vector subscript");
        return values[index];
    }

    std::shared_ptr<R> response_;

private:
    struct ClientAddress {
        std::mutex mutex;  // guards text
        std::string text;
    };
    static ClientAddress& clientAddress() {
        static ClientAddress instance;  // one per request class
        return instance;
    }
};

// The web base address in force (ServerAddresses).
std::string launcherWebBaseUrl();

template <class R>
Core::URL Launcher<R>::getUrl() const {
    return Core::URL(launcherWebBaseUrl() + getPath());
}

}  // namespace ZELK::Protocol
