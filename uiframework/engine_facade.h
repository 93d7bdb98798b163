#pragma once

// The engine's browser objects as the library's browser clients use them,
// shaped after the embedding API they were written against: a browser with
// its main frame, frames that load addresses, run scripts and send process
// messages, and a client that hears of creation, messages, load errors and
// closing. Beneath, every call becomes DevTools traffic or a link message to
// the engine child, sent from the engine thread in call order.

#include "uiframework/browser_host_input.h"
#include "uiframework/cef_rect.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZELK::UI {

enum class ProcessId { Browser, Renderer };

// A browser process message: a name and string or null arguments.
struct ProcessMessage {
    std::string name;
    std::vector<std::optional<std::string>> args;
};

// The error code every client gets when the engine was lost.
inline constexpr int kEngineLostError = -600;

class EngineBrowser;
class EngineFrame;

// The DevTools commands a client adds to a new session's set-up; they reach
// Chromium before the session's page or iframe runs.
class SessionSetUp {
public:
    struct Command {
        std::string method;
        std::string params;  // a JSON object text
    };
    void add(std::string method, std::string params) { commands_.push_back({std::move(method), std::move(params)}); }
    const std::vector<Command>& commands() const { return commands_; }

private:
    std::vector<Command> commands_;
};

// What a browser client implements. Every call comes on the engine thread.
class EngineClient {
public:
    virtual ~EngineClient() = default;
    // The browser's page exists and takes loads.
    virtual void OnAfterCreated(const std::shared_ptr<EngineBrowser>& browser) { (void)browser; }
    // A page ("page") or out-of-process iframe ("iframe") session of the
    // browser attached paused; what is added to `setUp` is sent before it
    // resumes (after the library's own lifecycle and network set-up).
    virtual void OnSessionSetUp(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                                const std::string& kind, SessionSetUp& setUp) {
        (void)browser, (void)sessionId, (void)kind, (void)setUp;
    }
    // True when handled.
    virtual bool OnProcessMessageReceived(const std::shared_ptr<EngineBrowser>& browser,
                                          const std::shared_ptr<EngineFrame>& frame, ProcessId source,
                                          const ProcessMessage& message) {
        (void)browser, (void)frame, (void)source, (void)message;
        return false;
    }
    // Every DevTools event of the browser's sessions (page and iframes), as
    // its JSON text, with the session it came from.
    virtual void OnEngineEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                               const std::string& method, const std::string& event) {
        (void)browser, (void)sessionId, (void)method, (void)event;
    }
    // A Page.screencastFrame event (a few hundred KiB of base64 PNG), handed
    // over to be kept; by default it is an OnEngineEvent like any other.
    virtual void OnScreencastFrame(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                                   std::string event) {
        OnEngineEvent(browser, sessionId, "Page.screencastFrame", event);
    }
    // The engine was lost (kEngineLostError).
    virtual void OnLoadError(const std::shared_ptr<EngineBrowser>& browser, int errorCode,
                             const std::string& errorText, const std::string& failedUrl) {
        (void)browser, (void)errorCode, (void)errorText, (void)failedUrl;
    }
    // The engine was lost with no restart left: the browser never comes
    // back (after its OnLoadError).
    virtual void OnEngineGone(const std::shared_ptr<EngineBrowser>& browser) { (void)browser; }
    // A navigation the library asked for did not start: Chromium's error
    // name ("net::ERR_NAME_NOT_RESOLVED") and the navigation's loader id.
    virtual void OnNavigateError(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId,
                                 const std::string& url, const std::string& errorText, const std::string& loaderId) {
        (void)browser, (void)frameId, (void)url, (void)errorText, (void)loaderId;
    }
    // After an engine restart the page exists again, as a new target without
    // the view size, stream or other state given to the lost one.
    virtual void OnPageRestored(const std::shared_ptr<EngineBrowser>& browser) { (void)browser; }
    // The page's renderer died; the page stays until reloaded.
    virtual void OnRenderProcessTerminated(const std::shared_ptr<EngineBrowser>& browser) { (void)browser; }
    // A host load of a data: or about: address, asked before it navigates;
    // true cancels it.
    virtual bool OnBeforeBrowse(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId,
                                const std::string& url) {
        (void)browser, (void)frameId, (void)url;
        return false;
    }
    // The page's guard cancelled a navigation to an application scheme.
    virtual void OnNavigationRequest(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId,
                                     bool topFrame, const std::string& url) {
        (void)browser, (void)frameId, (void)topFrame, (void)url;
    }
    // The page's CSS cursor changed.
    virtual void OnCursorChange(const std::shared_ptr<EngineBrowser>& browser, const std::string& cursor) {
        (void)browser, (void)cursor;
    }
    // The bounds of the composition's characters in the focused field, in
    // view pixels, while the page composes.
    virtual void OnImeCompositionRangeChanged(const std::shared_ptr<EngineBrowser>& browser,
                                              const std::vector<CefRect>& characterBounds) {
        (void)browser, (void)characterBounds;
    }
    // The focused element's input mode: "none", "text", "email", "numeric",
    // "search", "tel", "url", "decimal".
    virtual void OnInputModeChange(const std::shared_ptr<EngineBrowser>& browser, const std::string& inputMode) {
        (void)browser, (void)inputMode;
    }
    virtual void OnBeforeClose(const std::shared_ptr<EngineBrowser>& browser) { (void)browser; }
};

class EngineFrame {
public:
    EngineFrame(std::weak_ptr<EngineBrowser> browser, std::string id, bool isMain);

    const std::string& GetIdentifier() const { return id_; }
    bool IsMain() const { return isMain_; }
    // Page.navigate of this frame (its own session for an out-of-process
    // iframe); a main-frame load is remembered until the page exists.
    void LoadURL(const std::string& url);
    // Runs `code` in the frame's page without a result.
    void ExecuteJavaScript(const std::string& code, const std::string& scriptUrl, int startLine);
    // To the renderer side: the engine child's page bridge.
    void SendProcessMessage(ProcessId target, const ProcessMessage& message);

private:
    std::weak_ptr<EngineBrowser> browser_;
    std::string id_;
    bool isMain_;
};

class EngineRouter;

// The input and focus side of one browser, as the client drives it.
// Thread-safe: calls from any thread are queued to the engine thread in call
// order.
class EngineHost : public IBrowserHostInput {
public:
    explicit EngineHost(std::weak_ptr<EngineBrowser> browser) : browser_(std::move(browser)) {}

    // IBrowserHostInput: the Input commands of browser_host_input.h. A
    // leave is a move to (-1, -1); wheel deltas are Windows' (+120 up).
    void SendMouseClickEvent(const CefMouseEvent& event, CefMouseButtonType button, bool mouseUp,
                             int clickCount) override;
    void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) override;
    void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) override;
    void SendKeyEvent(const CefKeyEvent& event) override;
    void ImeSetComposition(const std::u16string& text, const std::vector<CefCompositionUnderline>& underlines,
                           const CefRange& replacementRange, const CefRange& selectionRange) override;
    void ImeCommitText(const std::u16string& text, const CefRange& replacementRange, int relativeCursorPos) override;
    void ImeCancelComposition() override;
    void SetFocus(bool focus);
    void CloseBrowser();

private:
    // A {"method", "params"} command to the page session.
    void input(const nlohmann::json& command);

    std::weak_ptr<EngineBrowser> browser_;
};

// A browser's session history, as last read after a top-frame commit.
struct EngineHistory {
    std::vector<std::pair<int, std::string>> entries;  // (entry id, URL)
    int currentIndex = -1;
};

// The engine's Page.getNavigationHistory reply, without the new page's empty
// first document; nothing for an error or a reply of another shape.
std::optional<EngineHistory> parseNavigationHistory(const std::string& reply);

// One page of the engine with its client. Thread-safe: calls from any thread
// are queued to the engine thread.
class EngineBrowser : public std::enable_shared_from_this<EngineBrowser> {
public:
    // Asks the engine for a page of the given size in device-independent
    // pixels; the client hears OnAfterCreated when it exists. `url` is loaded
    // first when not empty. Without a running engine the browser is never
    // created, and its loads are dropped.
    static std::shared_ptr<EngineBrowser> Create(std::shared_ptr<EngineClient> client, const std::string& url,
                                                 int width, int height, double scale);

    int GetIdentifier() const { return id_; }
    std::shared_ptr<EngineFrame> GetMainFrame();
    // A frame of the page by its DevTools id (the main frame's is the page
    // target's id); null before the page exists.
    std::shared_ptr<EngineFrame> GetFrame(const std::string& frameId);
    std::shared_ptr<EngineClient> GetClient() const { return client_; }
    std::shared_ptr<EngineHost> GetHost();
    // Closes the page; the client hears OnBeforeClose.
    void CloseBrowser();
    // A DevTools command (params: a JSON object text) to one of the
    // browser's sessions, the page's when `sessionId` is empty; `onReply`
    // gets the whole reply on the engine thread, or nothing when the session
    // does not exist (yet) or the engine is gone.
    void SendDevToolsCommand(const std::string& method, const std::string& params,
                             std::function<void(const std::string& reply)> onReply,
                             const std::string& sessionId = std::string());
    // Page.reload of the page, also after its renderer died.
    void Reload();
    // Session history, from the cache refreshed at each top-frame commit.
    bool CanGoBack() const;
    bool CanGoForward() const;
    void GoBack();
    void GoForward();
    // The URL of the top document last committed ("" before the first).
    std::string GetTopUrl() const;
    // The page session and the sessions of its out-of-process iframes.
    std::vector<std::string> GetSessions() const;
    // The session whose own target frame `frameId` is: the page's for the
    // main frame, an out-of-process iframe's for its frame; empty for a
    // frame that runs inside another frame's process, or an unknown one.
    std::string GetFrameSession(const std::string& frameId) const;
    bool IsCreated() const;
    bool IsClosed() const;

private:
    friend class EngineRouter;
    friend class EngineFrame;
    EngineBrowser(int id, std::shared_ptr<EngineClient> client, int width, int height, double scale);

    // Engine thread.
    void post(std::function<void(EngineRouter&, EngineBrowser&)> task);
    void goToOffset(int offset);

    const int id_;
    const std::shared_ptr<EngineClient> client_;
    const int width_;
    const int height_;
    const double scale_;

    mutable std::mutex mutex_;  // guards the members below
    std::string sessionId_;     // empty until created, and after a loss
    std::string targetId_;
    std::string lastUrl_;       // reloaded after an engine restart
    std::string pendingUrl_;    // loaded as soon as the page exists
    bool created_ = false;
    bool closed_ = false;
    std::shared_ptr<EngineFrame> mainFrame_;
    std::shared_ptr<EngineHost> host_;
    std::vector<std::string> sessions_;  // page session first
    std::map<std::string, std::string> iframeSessions_;  // out-of-process iframe's frame id -> its session
    EngineHistory history_;
    std::string topUrl_;
};

}  // namespace ZELK::UI
