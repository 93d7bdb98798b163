#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// WebSocket++ 0.8.2 does not compile as C++20, so only its implementation
// file includes it (compiled as C++17); its types are named here only.
namespace websocketpp {
template <typename config>
class client;
namespace config {
struct asio_tls_client;
}
}  // namespace websocketpp

namespace ZELK::Core {

// Where one connection reports its messages and its close. Either callback
// may be empty. Called on the endpoint's I/O thread.
class ConnectionMetaDataListener {
public:
    using MessageCallback = std::function<void(const int& id, const std::string& payload)>;
    using CloseCallback = std::function<void(const int& id, const int& code, const std::string& reason)>;

    ConnectionMetaDataListener(MessageCallback message, CloseCallback close)
        : message_(std::move(message)), close_(std::move(close)) {}

    void onMessage(const int& id, const std::string& payload) const {
        if (message_) message_(id, payload);
    }
    void onClose(const int& id, const int& code, const std::string& reason) const {
        if (close_) close_(id, code, reason);
    }

private:
    MessageCallback message_;
    CloseCallback close_;
};

// The record of one connection of a WebSocketEndPoint: status 1 connecting,
// 0 open, 2 closed, 3 failed. The handlers run on the I/O thread; the
// getters may be called from any thread.
class ConnectionMetaData {
public:
    using Client = websocketpp::client<websocketpp::config::asio_tls_client>;
    using Handle = std::weak_ptr<void>;  // the library's connection handle
    enum Status : int { Open = 0, Connecting = 1, Closed = 2, Failed = 3 };

    ConnectionMetaData(int id, Handle handle, std::string uri, std::shared_ptr<ConnectionMetaDataListener> listener,
                       std::size_t maxMessageBytes);

    void onOpen(Client* client, Handle handle);
    void onFail(Client* client, Handle handle);
    void onClose(Client* client, Handle handle);
    // `payload` as received for a text frame, else in hexadecimal.
    void onMessage(Handle handle, bool text, const std::string& payload);

    int getId() const { return id_; }
    int getStatus() const { return status_; }
    Handle getHandle() const { return handle_; }
    const std::string& getUri() const { return uri_; }
    std::string getServer() const;
    std::string getErrorReason() const;

    // Settles once: true when the connection opened, false when it failed.
    std::future<bool> openResult() { return openResult_.get_future(); }
    // The caller stopped waiting: a later open is closed at once, and is
    // reported to nobody.
    // False when it opened after all, just as the wait ended.
    bool abandon();

private:
    void settle(bool opened);

    const int id_;
    const Handle handle_;
    const std::string uri_;
    const std::shared_ptr<ConnectionMetaDataListener> listener_;
    const std::size_t maxMessageBytes_;
    std::atomic<int> status_{Connecting};
    std::atomic<bool> abandoned_{false};  // written under mutex_
    mutable std::mutex mutex_;  // guards server_, errorReason_, settled_
    std::string server_ = "N/A";
    std::string errorReason_;
    bool settled_ = false;
    std::promise<bool> openResult_;
};

// A WebSocket client over TLS with one I/O thread for its whole life and a
// table of connections by integer id. The server's certificate is verified
// against the CA bundle (else the system's) and the address's host name;
// a failed verification means no connection. Messages above the size limit
// close the connection (1009) with an error line.
//
// connect() blocks up to the connect wait and must not run on the I/O
// thread; send(), close() and getMetadata() may be called from any thread,
// the listeners' callbacks included. The table is guarded by tableMutex_.
//
// The endpoint may end on its own I/O thread (a listener's callback held
// its last owner): the thread is then left to finish the closing handshakes
// by itself, holding the client and everything else it still uses.
class WebSocketEndPoint {
public:
    struct Options {
        std::string caBundle;                          // empty: the system's trust store
        std::size_t maxMessageBytes = 4u << 20;        // larger messages close the connection
        std::chrono::milliseconds connectWait{3000};   // how long connect() waits for the opening
    };

    // Options from the settings ("http.caBundle", "remoteLaunch.maxMessageBytes").
    WebSocketEndPoint();
    explicit WebSocketEndPoint(Options options);
    // As shutdown().
    ~WebSocketEndPoint();
    WebSocketEndPoint(const WebSocketEndPoint&) = delete;
    WebSocketEndPoint& operator=(const WebSocketEndPoint&) = delete;

    // The new connection's id once it is open, else -1 (a malformed address
    // at once, any other failure or the wait running out).
    int connect(const std::string& uri, std::shared_ptr<ConnectionMetaDataListener> listener);
    // One text frame on connection id.
    void send(int id, std::string message);
    // Starts the closing handshake and forgets the connection.
    void close(int id, int code, std::string reason);
    std::shared_ptr<ConnectionMetaData> getMetadata(int id) const;

    // Closes every open connection "going away" (1001) and lets the I/O
    // loop end once their closes are done, waiting for that unless called on
    // the I/O thread itself. Idempotent; connect() then gives -1 at once.
    void shutdown();

private:
    struct Impl;  // the options, the library's client and the I/O thread
    mutable std::mutex tableMutex_;  // guards connections_ and nextId_
    std::map<int, std::shared_ptr<ConnectionMetaData>> connections_;
    int nextId_ = 0;
    std::atomic<bool> shutDown_{false};
    // Shared with the I/O thread, which may outlive the endpoint.
    std::shared_ptr<Impl> impl_;
};

}  // namespace ZELK::Core
