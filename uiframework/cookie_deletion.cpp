/*
 * Deletes cookies in the engine through DevTools Storage commands. deleteCookies posts a task to
 * the engine thread. For an empty text that task clears every cookie; otherwise it reads the
 * cookie list, turns the matching cookies into already-expired copies through cookieExpiryParams
 * and writes them back with Storage.setCookies. A shared promise carries the outcome back to the
 * calling thread, which waits on its future with a timeout.
 */
#include "uiframework/cookie_deletion.h"

#include "uiframework/cef_module.h"
#include "uiframework/ui_utilities.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <stdexcept>

namespace ZELK::UI {

using nlohmann::json;

bool cookieDomainMatches(const std::string& domain, const std::string& text) {
    return domain.find(text) != std::string::npos;
}

std::string cookieExpiryParams(const std::string& getCookiesReply, const std::string& text, int& matched) {
    matched = 0;
    // Parsing with exceptions off gives a discarded value for bad text, so a malformed reply ends
    // in the invalid_argument below.
    const json reply = json::parse(getCookiesReply, nullptr, false);
    const json* cookies = nullptr;
    // Accepts both a whole DevTools message, with the list under result.cookies, and a bare result
    // object with cookies at its top level.
    if (reply.is_object() && reply.contains("result")) cookies = &reply["result"]["cookies"];
    else if (reply.is_object()) cookies = reply.contains("cookies") ? &reply["cookies"] : nullptr;
    if (!cookies || !cookies->is_array()) throw std::invalid_argument("cookie list missing in the engine's reply");
    json expired = json::array();
    for (const json& cookie : *cookies) {
        const std::string domain = cookie.value("domain", std::string());
        if (!cookieDomainMatches(domain, text)) continue;
        // A matching cookie is set again with an empty value and an expiry of 1 second after the
        // epoch. Its name, path and flags are kept so that it replaces the stored cookie instead
        // of adding another.
        json param{{"name", cookie.value("name", std::string())},
                   {"value", ""},
                   {"path", cookie.value("path", std::string("/"))},
                   {"expires", 1},
                   {"secure", cookie.value("secure", false)},
                   {"httpOnly", cookie.value("httpOnly", false)}};
        if (cookie.contains("sameSite")) param["sameSite"] = cookie["sameSite"];
        if (cookie.contains("partitionKey")) param["partitionKey"] = cookie["partitionKey"];
        if (!domain.empty() && domain.front() == '.') {
            param["domain"] = domain;  // a domain cookie
        } else {
            // A host-only cookie is named by an address; a domain would make
            // it another cookie.
            param["url"] = std::string(cookie.value("secure", false) ? "https://" : "http://") + domain +
                           cookie.value("path", std::string("/"));
        }
        expired.push_back(std::move(param));
        ++matched;
    }
    // With no match the result is {"cookies":[]}, and the caller then sends nothing.
    return json{{"cookies", expired}}.dump();
}

namespace {

// Whether a DevTools reply reports success.
bool succeeded(const std::string& reply) {
    const json message = json::parse(reply, nullptr, false);
    // An object without an error member counts as success; text that does not parse is not an
    // object and counts as failure.
    return message.is_object() && !message.contains("error");
}

}  // namespace

bool CefContextHandler::deleteCookies(const std::string& text) {
    using namespace std::chrono_literals;
    const std::shared_ptr<CefModule> module = CefModule::current();
    if (!module || !module->isEngineAlive() || !module->isReady()) return false;
    // Fulfilled once on the engine thread; a reply that never comes (engine
    // lost) drops the handlers and with them the promise.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    // The task keeps only a weak reference, so a queued task does not hold the module alive. If
    // the module is gone when the task runs, the promise is dropped unfulfilled.
    std::weak_ptr<CefModule> weakModule = module;
    const bool posted = module->postTask([weakModule, text, done] {
        const std::shared_ptr<CefModule> engine = weakModule.lock();
        if (!engine) return;
        // An empty text takes every cookie, so one clearCookies command is enough.
        if (text.empty()) {
            engine->router().browserCommand("Storage.clearCookies", "{}",
                                            [done](const std::string& reply) { done->set_value(succeeded(reply)); });
            return;
        }
        engine->router().browserCommand("Storage.getCookies", "{}", [weakModule, text, done](const std::string& reply) {
            int matched = 0;
            std::string params;
            try {
                params = cookieExpiryParams(reply, text, matched);
            } catch (const std::invalid_argument&) {
                done->set_value(false);
                return;
            }
            const std::shared_ptr<CefModule> engine = weakModule.lock();
            // No match counts as success with nothing to send; a module lost between the two
            // commands counts as failure.
            if (matched == 0 || !engine) {
                done->set_value(matched == 0);
                return;
            }
            engine->router().browserCommand("Storage.setCookies", params,
                                            [done](const std::string& reply) { done->set_value(succeeded(reply)); });
        });
    });
    if (!posted) return false;
    // Checked after posting: the task is queued either way, but waiting here would block the
    // thread that must run it.
    if (CefModule::onEngineThread()) {
        debugLog("deleteCookies: called on the engine thread; started, not waited for\n");
        return false;
    }
    if (result.wait_for(5s) != std::future_status::ready) {
        debugLog("deleteCookies: no answer from the engine within 5 s\n");
        return false;
    }
    try {
        // get throws once every holder of the promise is gone without setting a value.
        return result.get();
    } catch (const std::future_error&) {
        return false;  // the engine was lost before it answered
    }
}

}  // namespace ZELK::UI
