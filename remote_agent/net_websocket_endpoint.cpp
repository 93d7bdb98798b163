/*
 * Runs a TLS WebSocket client whose single I/O thread, started in the constructor, drives every
 * connection. connect() builds a connection, sets the peer host name on its TLS object, stores a
 * ConnectionMetaData under a new id and blocks until the open or fail handler settles the record's
 * promise or the wait runs out. The library's handlers call into the record, which keeps status,
 * server header and error text under its own mutex and passes messages and closes to the listener
 * unless the opener gave up. send(), close() and getMetadata() look records up in the id table;
 * shutdown() closes open connections and joins the thread.
 */
#include "remote_agent/net_websocket_endpoint.h"

#include <arpa/inet.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <iostream>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

#include "core/settings.h"
#include "core/thread_join.h"
#include "protocol/http_client.h"
#include "remote_agent/net_file_logger.h"
#include "remote_agent/net_json_redaction.h"

namespace ZELK::Core {

namespace {

// Renders each byte as two uppercase hex digits and a space, so bytes 0x0A 0xFF give "0A FF ";
// digits holds those three characters plus the terminator.
std::string hexText(const std::string& bytes) {
    std::string out;
    char digits[4];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", c);
        out += digits;
    }
    return out;
}

// Tries the IPv4 text form and then IPv6; the buffer is sized for an in6_addr, which holds either
// result.
bool isIpAddress(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// The peer's certificate must name `host` (an address or a DNS name).
bool verifyHostName(SSL* ssl, const std::string& host) {
    // The parameters belong to this connection's own SSL object, so the name set here is checked
    // during its handshake; a wildcard covering only part of a label is not accepted.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address literal is matched against the certificate's IP entries and any other host
    // against its DNS names; false only when OpenSSL refuses to store the value.
    return (isIpAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                              : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size())) == 1;
}

// Starts from the Options defaults, so a missing "remoteLaunch.maxMessageBytes" keeps 4u << 20,
// that is 4194304 bytes; connectWait always keeps its default of 3000 ms.
WebSocketEndPoint::Options optionsFromSettings() {
    WebSocketEndPoint::Options options;
    const Settings& settings = Settings::instance();
    options.caBundle = HTTPClientSettings::fromSettings(settings).caBundle;
    options.maxMessageBytes = static_cast<std::size_t>(
        settings.getInt("remoteLaunch.maxMessageBytes", static_cast<long long>(options.maxMessageBytes)));
    return options;
}

}  // namespace

// Owned through shared_ptr by both the endpoint and the I/O thread's lambda, so the client lives
// until that thread returns, even when the endpoint is destroyed first.
struct WebSocketEndPoint::Impl {
    using Client = ConnectionMetaData::Client;
    explicit Impl(Options options) : options(std::move(options)) {}
    std::shared_ptr<boost::asio::ssl::context> makeTlsContext();
    void runIo();

    const Options options;
    Client client;
    std::thread ioThread;
};

ConnectionMetaData::ConnectionMetaData(int id, Handle handle, std::string uri,
                                       std::shared_ptr<ConnectionMetaDataListener> listener,
                                       std::size_t maxMessageBytes)
    : id_(id), handle_(std::move(handle)), uri_(std::move(uri)), listener_(std::move(listener)),
      maxMessageBytes_(maxMessageBytes) {}

std::string ConnectionMetaData::getServer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return server_;
}

std::string ConnectionMetaData::getErrorReason() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorReason_;
}

// Callers hold mutex_; settled_ lets only the first of open or fail set the promise, since a
// second set_value on a std::promise throws.
void ConnectionMetaData::settle(bool opened) {
    if (settled_) return;
    settled_ = true;
    openResult_.set_value(opened);
}

bool ConnectionMetaData::abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    // onOpen sets status_ and settled_ under this same lock, so when true is returned a later
    // onOpen sees abandoned_ and closes the connection; a failure that settled first still returns
    // true, which gives -1.
    if (settled_ && status_ == Open) return false;  // opened just as the wait ended
    abandoned_ = true;
    return true;
}

void ConnectionMetaData::onOpen(Client* client, Handle handle) {
    websocketpp::lib::error_code ec;
    Client::connection_ptr con = client->get_con_from_hdl(handle, ec);
    bool closeNow = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = Open;
        if (con) server_ = con->get_response_header("Server");
        closeNow = abandoned_;
        // Settling in the same locked block as the status write and the abandoned_ read keeps
        // abandon() from slipping in between them.
        settle(true);
    }
    // Nobody waits for it any more: an open connection nobody knows would
    // take messages meant for the current one.
    if (closeNow && con) con->close(websocketpp::close::status::normal, "connect wait ended", ec);
}

void ConnectionMetaData::onFail(Client* client, Handle handle) {
    websocketpp::lib::error_code ec;
    Client::connection_ptr con = client->get_con_from_hdl(handle, ec);
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = Failed;
    if (con) {
        server_ = con->get_response_header("Server");
        // The connection's error code supplies the text later returned by getErrorReason().
        errorReason_ = con->get_ec().message();
    }
    settle(false);
}

void ConnectionMetaData::onClose(Client* client, Handle handle) {
    status_ = Closed;
    websocketpp::lib::error_code ec;
    Client::connection_ptr con = client->get_con_from_hdl(handle, ec);
    // When the connection can no longer be found the code stays 1006 and the remote reason stays
    // empty.
    int code = websocketpp::close::status::abnormal_close;
    std::string remoteReason;
    if (con) {
        code = con->get_remote_close_code();
        remoteReason = con->get_remote_close_reason();
        // A local 1009 close is what the library sends for a message above the size set with
        // set_max_message_size.
        if (con->get_local_close_code() == websocketpp::close::status::message_too_big) {
            Logger::FileLogger::getInstance().writeLog(
                Logger::ERROR, "[ConnectionMetaData] message over %zu bytes refused; connection %d closed",
                maxMessageBytes_, id_);
        }
    }
    // The same text becomes errorReason_ and the reason handed to the listener.
    const std::string text = "close code: " + std::to_string(code) + "(" +
                             websocketpp::close::status::get_string(static_cast<websocketpp::close::status::value>(code)) +
                             "), close reason: " + remoteReason;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        errorReason_ = text;
        if (abandoned_) return;  // its opener was told -1; its close concerns nobody
    }
    // The listener runs outside mutex_, so it may call getErrorReason() or getServer() on this
    // record without deadlock; an exception it throws is logged instead of reaching the I/O loop.
    try {
        listener_->onClose(id_, code, text);
    } catch (const std::exception& e) {
        std::cerr << "> Close handler error on connection " << id_ << ": " << e.what() << std::endl;
    }
}

// Binary payloads arrive already in hex, three characters per byte, so size / 3 is the original
// byte count: 4 bytes arrive as 12 characters and print as 4.
void ConnectionMetaData::onMessage(Handle, bool text, const std::string& payload) {
    // Payloads carry tokens: the console sees them without.
    std::cout << "[ConnectionMetaData] "
              << (text ? redactedPayloadText(payload) : "<" + std::to_string(payload.size() / 3) + " bytes, binary>")
              << std::endl;
    // An abandoned record's messages are still printed but never reach the listener.
    if (abandoned_) return;
    try {
        listener_->onMessage(id_, payload);
    } catch (const std::exception& e) {
        std::cerr << "> Message handler error on connection " << id_ << ": " << e.what() << std::endl;
    }
}

WebSocketEndPoint::WebSocketEndPoint() : WebSocketEndPoint(optionsFromSettings()) {}

WebSocketEndPoint::WebSocketEndPoint(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {
    Impl::Client& client = impl_->client;
    // Library logging is silenced; failures surface through error codes and the handlers instead.
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);
    client.init_asio();
    Impl* impl = impl_.get();  // owns the client, so outlives its handlers
    // Each new connection gets its own TLS context from makeTlsContext().
    client.set_tls_init_handler([impl](websocketpp::connection_hdl) { return impl->makeTlsContext(); });
    client.set_max_message_size(impl_->options.maxMessageBytes);
    // Perpetual mode keeps run() from returning while no connection exists; shutdown() ends it
    // with stop_perpetual().
    client.start_perpetual();
    // Started last, after handlers and the size limit are set; the lambda holds the shared Impl so
    // the client outlives the endpoint while the thread runs.
    impl_->ioThread = std::thread([impl = impl_] { impl->runIo(); });
}

WebSocketEndPoint::~WebSocketEndPoint() { shutdown(); }

void WebSocketEndPoint::shutdown() {
    if (shutDown_.exchange(true)) return;  // each connection is closed once
    impl_->client.stop_perpetual();
    std::map<int, std::shared_ptr<ConnectionMetaData>> records;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        // The table is copied so the library is called without tableMutex_ held.
        records = connections_;
    }
    for (const auto& [id, record] : records) {
        // Connections still connecting, closed or failed are skipped here.
        if (record->getStatus() != ConnectionMetaData::Open) continue;
        websocketpp::lib::error_code ec;
        impl_->client.close(record->getHandle(), websocketpp::close::status::going_away, "", ec);
        if (ec) std::cerr << "> Error closing connection " << id << ": " << ec.message() << std::endl;
    }
    Core::joinUnlessSelf(impl_->ioThread);
}

void WebSocketEndPoint::Impl::runIo() {
    // run() returns once perpetual mode is off and no work remains; an exception from a handler
    // re-enters run() instead of ending the thread.
    for (;;) {
        try {
            client.run();
            return;
        } catch (const std::exception& e) {
            // Keeps the I/O thread, and with it every other connection, alive.
            std::cerr << "> I/O error: " << e.what() << std::endl;
        }
    }
}

// Made while the connection is created, before it knows its address: the
// host name to verify is set on the connection's own TLS object in connect().
std::shared_ptr<boost::asio::ssl::context> WebSocketEndPoint::Impl::makeTlsContext() {
    namespace ssl = boost::asio::ssl;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    try {
        context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::single_dh_use);
        // verify_peer makes the handshake fail for a certificate that does not chain to the loaded
        // authorities or does not match the host set in connect().
        context->set_verify_mode(ssl::verify_peer);
        if (options.caBundle.empty()) {
            context->set_default_verify_paths();
        } else {
            context->load_verify_file(options.caBundle);
        }
    } catch (const std::exception& e) {
        std::cerr << "Error in context pointer: " << e.what() << std::endl;
        return nullptr;  // a context that cannot verify is no context
    }
    return context;
}

int WebSocketEndPoint::connect(const std::string& uri, std::shared_ptr<ConnectionMetaDataListener> listener) {
    using Client = Impl::Client;
    if (shutDown_) {
        std::cerr << "> Connect initialization error: the endpoint is shut down" << std::endl;
        return -1;
    }
    Client& client = impl_->client;
    websocketpp::lib::error_code ec;
    Client::connection_ptr con = client.get_connection(uri, ec);
    if (ec) {
        std::cerr << "> Connect initialization error: " << ec.message() << std::endl;
        return -1;
    }
    // The name comes from the parsed URI and is set before client.connect(), so the handshake
    // checks it.
    if (!verifyHostName(con->get_socket().native_handle(), con->get_host())) {
        std::cerr << "> Connect initialization error: cannot verify the host name " << con->get_host() << std::endl;
        return -1;
    }
    std::shared_ptr<ConnectionMetaData> record;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        // Ids are taken in increasing order from 0 under the table lock.
        const int id = nextId_++;
        record = std::make_shared<ConnectionMetaData>(id, con->get_handle(), uri, std::move(listener),
                                                      impl_->options.maxMessageBytes);
        connections_[id] = record;
    }
    using websocketpp::lib::placeholders::_1;
        // Each handler binds the record's shared_ptr, keeping the record alive for the
        // connection's callbacks even after close() removes it from the table.
        con->set_open_handler(websocketpp::lib::bind(&ConnectionMetaData::onOpen, record, &client, _1));
    con->set_fail_handler(websocketpp::lib::bind(&ConnectionMetaData::onFail, record, &client, _1));
    con->set_close_handler(websocketpp::lib::bind(&ConnectionMetaData::onClose, record, &client, _1));
    con->set_message_handler([record](websocketpp::connection_hdl handle, Client::message_ptr message) {
        const bool text = message->get_opcode() == websocketpp::frame::opcode::text;
        // Binary frames are turned into hex text here, before the record sees them.
        record->onMessage(handle, text, text ? message->get_payload() : hexText(message->get_payload()));
    });
    // The future is taken before connect() so an open that happens at once still reaches this
    // wait.
    std::future<bool> opened = record->openResult();
    client.connect(con);
    // Example: with connectWait at 3000 ms, an open after 800 ms returns the id; a failure after
    // 800 ms is ready but false, abandon() then returns true, so the result is -1.
    if (opened.wait_for(impl_->options.connectWait) == std::future_status::ready && opened.get()) {
        return record->getId();
    }
    // On a timeout the id is still returned when the open settled just as the wait ended.
    return record->abandon() ? -1 : record->getId();
}

void WebSocketEndPoint::send(int id, std::string message) {
    std::shared_ptr<ConnectionMetaData> record = getMetadata(id);
    if (!record) {
        std::cerr << "> No connection found with id " << id << std::endl;
        return;
    }
    websocketpp::lib::error_code ec;
    // A handle whose connection is already gone produces an error code, which is only logged.
    impl_->client.send(record->getHandle(), message, websocketpp::frame::opcode::text, ec);
    if (ec) std::cerr << "> Error sending message: " << ec.message() << std::endl;
}

void WebSocketEndPoint::close(int id, int code, std::string reason) {
    std::shared_ptr<ConnectionMetaData> record;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        auto it = connections_.find(id);
        if (it != connections_.end()) {
            record = it->second;
            // Erased before the close starts, so send() and getMetadata() no longer find the id
            // while the close handler still runs on the bound record.
            connections_.erase(it);
        }
    }
    if (!record) {
        std::cerr << "> No connection found with id " << id << std::endl;
        return;
    }
    websocketpp::lib::error_code ec;
    impl_->client.close(record->getHandle(), static_cast<websocketpp::close::status::value>(code), reason, ec);
    if (ec) std::cerr << "> Error initiating close: " << ec.message() << std::endl;
}

std::shared_ptr<ConnectionMetaData> WebSocketEndPoint::getMetadata(int id) const {
    std::lock_guard<std::mutex> lock(tableMutex_);
    auto it = connections_.find(id);
    // Null for an id never issued or already removed through close().
    return it == connections_.end() ? nullptr : it->second;
}

}  // namespace ZELK::Core
