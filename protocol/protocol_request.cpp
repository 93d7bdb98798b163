/*
 * Implements the shared parts of a protocol request: copying and moving its body values,
 * serialised body text, query parameters and identifier provider, looking up a mirror for its
 * address, and falling back from the request's own common-identifier provider to a process-wide
 * default kept behind a mutex. ProtocolJsonRequest collects body values through setBodyValue, and
 * prepareBody turns them into text_, adding the provider's identifiers when useCI() holds. text_
 * is filled only by prepareBody, so prepareBody must run before the body is sent; the service core
 * calls it first.
 */
#include "protocol/protocol_request.h"

#include <mutex>

#include "core/logger.h"
#include "protocol/url_mirror_data_map.h"

namespace ZELK::Protocol {

namespace {

// Holds a weak_ptr, so setting a default never keeps a provider alive; once that provider is
// destroyed, lookups return an expired pointer.
struct DefaultProvider {
    std::mutex mutex;  // guards provider
    std::weak_ptr<ICommonIdentifierProvider> provider;
};

// A function-local static is initialised on first use, and C++11 makes that thread-safe, so
// callers in other translation units never see it uninitialised.
DefaultProvider& defaultProvider() {
    static DefaultProvider instance;
    return instance;
}

}  // namespace

ProtocolRequest::ProtocolRequest() = default;
ProtocolRequest::ProtocolRequest(const ProtocolRequest& other) = default;

// container_ is copied, not moved, and then cleared, so the moved-from request is left with an
// empty body, no text and no parameters; its provider_ is moved, which leaves the source's pointer
// empty.
ProtocolRequest::ProtocolRequest(ProtocolRequest&& other) noexcept
    : container_(other.container_),
      text_(std::move(other.text_)),
      urlParameters_(std::move(other.urlParameters_)),
      provider_(std::move(other.provider_)) {
    other.container_.clear();
    other.text_.clear();
    other.urlParameters_.clear();
}

ProtocolRequest& ProtocolRequest::operator=(const ProtocolRequest& other) {
    if (this != &other) {
        container_ = other.container_;
        text_ = other.text_;
        urlParameters_ = other.urlParameters_;
        provider_ = other.provider_;
    }
    return *this;
}

ProtocolRequest& ProtocolRequest::operator=(ProtocolRequest&& other) noexcept {
    if (this != &other) {
        container_ = other.container_;
        other.container_.clear();
        text_ = std::move(other.text_);
        other.text_.clear();
        urlParameters_ = std::move(other.urlParameters_);
        other.urlParameters_.clear();
        provider_ = std::move(other.provider_);
    }
    return *this;
}

ProtocolRequest::~ProtocolRequest() = default;

void ProtocolRequest::setUrlParam(const std::map<std::string, std::string>& parameters) {
    if (&parameters == &urlParameters_) return;
    urlParameters_ = parameters;
}

std::map<std::string, std::string> ProtocolRequest::getURLParameters() const { return urlParameters_; }

void ProtocolRequest::setTimeout(std::shared_ptr<Core::HTTPRequest>) const {}

// The lookup key is the host followed directly by the path, with no separator. For example, host
// "api.host" and path "/v1/x" give "api.host/v1/x". The mirror entry replaces both host and path,
// and only the scheme is kept. A missing or empty entry gives a default URL, which
// toCoreRequestMirror reads as "no mirror".
Core::URL ProtocolRequest::getMirrorUrl() const {
    Core::URL url = getUrl();
    std::string key = url.getHost() + url.getPath();
    std::unordered_map<std::string, std::string> mirrors = URLMirrorDataMap::getMirrorServer();
    auto it = mirrors.find(key);
    if (it == mirrors.end() || it->second.empty()) return Core::URL();
    return Core::URL(url.getScheme() + "://" + it->second);
}

void ProtocolRequest::setCommonIdentifierProvider(std::weak_ptr<ICommonIdentifierProvider> provider) {
    provider_ = std::move(provider);
}

std::weak_ptr<ICommonIdentifierProvider> ProtocolRequest::getDefaultCommonIdentifierProvider() {
    DefaultProvider& d = defaultProvider();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.provider;
}

void ProtocolRequest::setDefaultCommonIdentifierProvider(std::weak_ptr<ICommonIdentifierProvider> provider) {
    DefaultProvider& d = defaultProvider();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.provider = std::move(provider);
}

// An expired or never-set own provider falls back to the default. The default may be expired too,
// so callers must lock the result and check it.
std::weak_ptr<ICommonIdentifierProvider> ProtocolRequest::getCommonIdentifierProvider() const {
    if (!provider_.expired()) return provider_;
    return getDefaultCommonIdentifierProvider();
}

void ProtocolJsonRequest::setBodyValue(const std::string& key, std::any value) { container_.set(key, std::move(value)); }

void ProtocolJsonRequest::prepareBody() {
    Core::JsonContainer body(container_.root());
    if (useCI()) {
        std::string subKey = getCISubKey();
        // The provider is locked once. When it is gone, the sub-object is still rebuilt but gets
        // no identifiers.
        std::shared_ptr<ICommonIdentifierProvider> provider = getCommonIdentifierProvider().lock();
        if (!subKey.empty()) {
            // An object already stored at the sub key is copied member by member into a fresh
            // container. Any other value there, or none, is replaced by an object that holds only
            // the identifiers.
            std::any value = body.get(subKey);
            Core::JsonContainer sub;
            if (const auto* members = std::any_cast<std::map<std::string, std::any>>(&value)) {
                for (const auto& [k, v] : *members) sub.set(k, v);
            }
            if (provider) appendCommonIdentifier(sub, *provider);
            body.set(subKey, sub.root());
        } else if (provider) {
            appendCommonIdentifier(body, *provider);
        }
    }
    text_ = body.serialize();
    Core::Logger::Log("<<request body>>");
    Core::Logger::Log(text_);
}

}  // namespace ZELK::Protocol
