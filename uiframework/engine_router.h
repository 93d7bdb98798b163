#pragma once

#include "uiframework/engine_facade.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ZELK::UI {

class LinkClient;

// Routes the link's traffic to the library's browsers: replies by id range,
// events by session, control and process messages by browser number. Owns
// the engine-side state of every browser. Thread: the engine thread only.
class EngineRouter {
public:
    // Not owned; replaced after an engine restart, null while there is none.
    void setLink(LinkClient* link) { link_ = link; }

    void add(const std::shared_ptr<EngineBrowser>& browser);
    // The main frame when `frameId` is empty, else that frame (in its own
    // session when it is an out-of-process iframe).
    void navigate(EngineBrowser& browser, const std::string& url, const std::string& frameId = std::string());
    void reload(EngineBrowser& browser);
    void goToHistoryOffset(EngineBrowser& browser, int offset);
    void evaluate(EngineBrowser& browser, const std::string& code);
    void sendProcessMessage(EngineBrowser& browser, const std::string& frameId, const ProcessMessage& message);
    void close(EngineBrowser& browser);
    // To `sessionId` when it is one of the browser's, the page session when
    // it is empty; dropped otherwise.
    void command(EngineBrowser& browser, const std::string& method, const std::string& params,
                 std::function<void(const std::string&)> onReply, const std::string& sessionId = std::string());
    // A DevTools command to the engine's browser session (cookies and other
    // store-wide calls); false when no engine is linked.
    bool browserCommand(const std::string& method, const std::string& params,
                        std::function<void(const std::string&)> onReply);

    // One frame from the engine child, as the link's reader holds it.
    void onFrame(std::string_view frame);
    // The engine is gone: every open browser's client gets the engine-lost
    // error; the browsers wait for onRestarted.
    void onLost();
    // No engine comes back: every open browser's client hears it.
    void onGoneForGood();
    // A new engine is ready: every open browser gets a new page and reloads
    // its last address.
    void onRestarted();

    std::size_t browserCount() const { return browsers_.size(); }

private:
    void sendCreate(const EngineBrowser& browser);
    void onControl(const std::string& what, std::string_view frame);
    void onProcessMessage(std::string_view frame);
    void onEvent(const std::string& sessionId, const std::string& method, std::string_view frame);
    void onSessionAttached(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                           const std::string& kind, const std::string& targetId);
    void onSessionDetached(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                           const std::string& kind);
    void refreshHistory(const std::shared_ptr<EngineBrowser>& browser);
    std::shared_ptr<EngineBrowser> find(int id) const;
    // The session of an out-of-process iframe whose frame is `frameId`.
    std::string iframeSession(int browser, const std::string& frameId) const;

    struct Session {
        int browser = 0;
        std::string kind;      // "page" or "iframe"
        std::string targetId;  // an iframe target's id is its frame's id
    };

    LinkClient* link_ = nullptr;
    std::map<int, std::shared_ptr<EngineBrowser>> browsers_;  // open browsers by number
    std::map<std::string, Session> sessions_;                 // page and iframe sessions
};

}  // namespace ZELK::UI
