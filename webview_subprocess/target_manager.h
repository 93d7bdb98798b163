#pragma once

#include "webview_subprocess/devtools_port.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <set>
#include <string>

namespace ZELK::WebviewSubprocess {

// The engine's targets as the library's browsers see them. Each browser is
// one page target; its out-of-process iframes are targets of their own. Every
// target attaches paused: own pages and iframes get the child's set-up, are
// reported to the library ("sessionAttached") and resume once the library
// answers "resume"; pop-ups are closed; anything else is resumed and left.
// Thread: the child's loop.
class TargetManager {
public:
    struct Session {
        int browser = 0;
        std::string targetId;
        std::string kind;    // "page" or "iframe"
        std::string topUrl;  // the URL of the session's top frame
        // The address the library's evaluated scripts carry in the page
        // (a sourceURL): secret, and new with each top-frame document, so
        // the bridge can tell their code from code made by the page.
        std::string evaluateSource;
    };

    explicit TargetManager(DevToolsPort& port) : port_(port) {}

    // From the library.
    void createBrowser(const nlohmann::json& message);
    void closeBrowser(int browser);
    void resume(const std::string& sessionId);

    // From Chromium; `parentSession` is the event's own sessionId.
    void onAttached(const nlohmann::json& params, const std::string& parentSession);
    void onDetached(const nlohmann::json& params);
    void onTargetCrashed(const nlohmann::json& params);
    // Inspector.targetCrashed on a session: how Chromium reports a page's
    // dead renderer.
    void onInspectorCrashed(const std::string& sessionId);
    void onFrameNavigated(const std::string& sessionId, const nlohmann::json& params);

    // Null for a session that is not one of the library's.
    const Session* session(const std::string& sessionId) const;
    // The page session of a browser; empty while it has none.
    std::string pageSession(int browser) const;
    bool isOwnSession(const std::string& sessionId) const { return sessions_.count(sessionId) > 0; }

private:
    struct PendingBrowser {
        int width = 800;
        int height = 600;
        double scale = 1.0;
        bool closeWhenAttached = false;
    };

    void adoptPage(const std::string& targetId, const std::string& sessionId);
    void setUp(const std::string& sessionId, const Session& session, const PendingBrowser* metrics);
    void release(const std::string& sessionId);

    DevToolsPort& port_;
    std::map<std::string, int> targetBrowser_;             // own page targets by id
    std::map<int, PendingBrowser> browsers_;               // by browser number
    std::map<std::string, std::string> pausedUnclaimed_;   // target id -> session, attached before createTarget answered
    std::map<std::string, Session> sessions_;              // own sessions
};

}  // namespace ZELK::WebviewSubprocess
