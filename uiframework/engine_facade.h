#pragma once

// The engine's browser objects as the library's browser clients use them,
// shaped after the embedding API they were written against: a browser with
// its main frame, frames that load addresses, run scripts and send process
// messages, and a client that hears of creation, messages, load errors and
// closing. Beneath, every call becomes DevTools traffic or a link message to
// the engine child, sent from the engine thread in call order.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

// What a browser client implements. Every call comes on the engine thread.
class EngineClient {
public:
    virtual ~EngineClient() = default;
    // The browser's page exists and takes loads.
    virtual void OnAfterCreated(const std::shared_ptr<EngineBrowser>& browser) { (void)browser; }
    // True when handled.
    virtual bool OnProcessMessageReceived(const std::shared_ptr<EngineBrowser>& browser,
                                          const std::shared_ptr<EngineFrame>& frame, ProcessId source,
                                          const ProcessMessage& message) {
        (void)browser, (void)frame, (void)source, (void)message;
        return false;
    }
    // Every DevTools event of the browser's sessions, as its JSON text.
    virtual void OnEngineEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string& method,
                               const std::string& event) {
        (void)browser, (void)method, (void)event;
    }
    virtual void OnLoadError(const std::shared_ptr<EngineBrowser>& browser, int errorCode,
                             const std::string& errorText, const std::string& failedUrl) {
        (void)browser, (void)errorCode, (void)errorText, (void)failedUrl;
    }
    virtual void OnBeforeClose(const std::shared_ptr<EngineBrowser>& browser) { (void)browser; }
};

class EngineFrame {
public:
    EngineFrame(std::weak_ptr<EngineBrowser> browser, std::string id, bool isMain);

    const std::string& GetIdentifier() const { return id_; }
    bool IsMain() const { return isMain_; }
    // Page.navigate of this frame; remembered until the page exists.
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
    std::shared_ptr<EngineClient> GetClient() const { return client_; }
    // Closes the page; the client hears OnBeforeClose.
    void CloseBrowser();
    // A DevTools command to the browser's page (params: a JSON object text);
    // `onReply` gets the whole reply on the engine thread, or nothing when
    // the page does not exist (yet) or the engine is gone.
    void SendDevToolsCommand(const std::string& method, const std::string& params,
                             std::function<void(const std::string& reply)> onReply);
    bool IsCreated() const;
    bool IsClosed() const;

private:
    friend class EngineRouter;
    friend class EngineFrame;
    EngineBrowser(int id, std::shared_ptr<EngineClient> client, int width, int height, double scale);

    // Engine thread.
    void post(std::function<void(EngineRouter&, EngineBrowser&)> task);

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
};

}  // namespace ZELK::UI
