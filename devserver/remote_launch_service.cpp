/*
 * Emulates a remote-launch backend for tests: a WebSocket endpoint taken over from a TLS
 * listener's connection, three REST endpoints answering with scripted or default JSON, and control
 * routes through which a test scripts answers and socket behaviour, reads what was received and
 * drives open sockets. Each upgraded connection runs a Session on that connection's own I/O
 * context and thread, while control requests arrive on other threads. They meet only in the
 * mutex-guarded records and the session map, and reach a session only by posting work to its
 * context.
 */
#include "devserver/remote_launch_service.h"

#include <chrono>
#include <deque>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include "core/percent_encoding.h"

namespace ZELK::DevServer {

namespace {

// Scripted answers are looked up by request.path, so keys sent to /remote/answers must match these
// strings exactly to take effect.
const char* const kStatePath = "/api/game/state";
const char* const kLoginTokenPath = "/api/token/logintoken";
const char* const kLogoutTokenPath = "/api/token/logouttoken";

// Invalid UTF-8 in recorded client text is replaced rather than thrown on, so dumping arbitrary
// payloads cannot fail a control request.
std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// Two lower-case digits per byte, e.g. bytes 0x0A 0xFF give "0aff"; binary frames are reported as
// this text in JSON.
std::string toHex(const std::string& bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverse of toHex, taking either case: "0aFF" gives 0x0A 0xFF, while "0aF" fails on its odd
// length and "zz" on its digits. After a failure, out may hold the bytes decoded before the bad
// pair.
bool fromHex(const std::string& hex, std::string& out) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]), low = value(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
    }
    return true;
}

// The percent-decoded value of "token" in the target's query; "" when absent.
std::string tokenOf(const std::string& target) {
    // Only pairs after the first '?' are scanned, and the first one starting with "token=" wins,
    // e.g. "/?a=1&token=x%2By" gives "x+y". A bare "token" with no "=" does not match.
    const std::size_t query = target.find('?');
    if (query == std::string::npos) return {};
    std::size_t at = query + 1;
    while (at < target.size()) {
        std::size_t end = target.find('&', at);
        if (end == std::string::npos) end = target.size();
        const std::string pair = target.substr(at, end - at);
        if (pair.rfind("token=", 0) == 0) return ZELK::Core::urlDecode(pair.substr(6));
        at = end + 1;
    }
    return {};
}

}  // namespace

// One accepted WebSocket connection. Runs on its connection's own I/O
// context: every member but post() and isOpen() is called on that context's
// thread. Writes and closes go out one at a time, in the order asked.
class RemoteLaunchService::Session : public std::enable_shared_from_this<RemoteLaunchService::Session> {
public:
    Session(RemoteLaunchService& service, int id, HttpListener::TlsStream& stream)
        : service_(service), id_(id), ws_(std::make_unique<websocket::stream<HttpListener::TlsStream&>>(stream)) {}

    websocket::stream<HttpListener::TlsStream&>& socket() { return *ws_; }
    int id() const { return id_; }
    bool isOpen() const { return open_; }

    // From any thread: runs the action on the session's context; false once
    // the session has finished and its context may be gone.
    bool post(std::function<void(Session&)> action) {
        // Under the lock, the finished_ check and the post form one step, so finish() cannot set
        // finished_ between them and leave a handler queued on a context that is no longer polled.
        std::lock_guard<std::mutex> lock(postMutex_);
        if (finished_) return false;
        // The handler holds a shared_ptr, so the session outlives the posting thread's reference
        // until the action has run.
        net::post(ws_->get_executor(), [self = shared_from_this(), action = std::move(action)] { action(*self); });
        return true;
    }
    // After the context's run() returned: refuses further posts, runs those
    // that came in meanwhile and releases the stream while its context
    // lives; a control thread may hold the session a little longer.
    void finish(net::io_context& io) {
        {
            std::lock_guard<std::mutex> lock(postMutex_);
            finished_ = true;
        }
        // run() has returned, which leaves the context stopped; restart() is needed before poll()
        // will run handlers posted in the meantime.
        io.restart();
        io.poll();
        ws_.reset();
    }

    void start() {
        open_ = true;
        // The read loop is the standing work that keeps io.run() in serveSocket going; once a read
        // fails and no write is pending, run() returns and the connection ends.
        read();
    }
    void write(bool binary, std::string payload) { enqueue(Out{Out::Frame, binary, std::move(payload), 0}); }
    void close(int code, std::string reason) { enqueue(Out{Out::Close, false, std::move(reason), code}); }
    // Ends the connection without a closing handshake.
    void drop() {
        // Clearing open_ first keeps writeNext from starting queued frames. Closing the socket
        // fails the pending read, which ends the loop; that error is not websocket::error::closed,
        // so a drop is never recorded as a client close.
        open_ = false;
        boost::system::error_code ec;
        beast::get_lowest_layer(*ws_).shutdown(net::ip::tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(*ws_).close(ec);
    }

private:
    struct Out {
        enum Kind { Frame, Close } kind;
        bool binary;
        std::string payload;  // the frame, or the close reason
        int code;
    };

    void read() {
        // Each completion re-arms the read, so at most one read is outstanding at a time.
        ws_->async_read(in_, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
            if (ec) {
                self->open_ = false;
                // Only a close frame from the client ends the read with error::closed, and then
                // its code and reason are recorded; other errors, such as a broken TCP link, end
                // the loop without a record.
                if (ec == websocket::error::closed) {
                    const websocket::close_reason& reason = self->ws_->reason();
                    self->service_.recordClose(self->id_, reason.code, std::string(reason.reason.c_str()));
                }
                return;
            }
            // got_text() describes the message just read, so binary is its negation; emptying the
            // buffer makes the next message start clean.
            self->service_.recordReceived(self->id_, !self->ws_->got_text(), beast::buffers_to_string(self->in_.data()));
            self->in_.consume(self->in_.size());
            self->read();
        });
    }

    void enqueue(Out out) {
        out_.push_back(std::move(out));
        // Writing starts only when the queue was empty before this entry; otherwise the running
        // chain reaches it through done. This keeps one write or close outstanding at a time.
        if (out_.size() == 1) writeNext();
    }

    void writeNext() {
        // Once the session is no longer open, queued entries stay unsent.
        if (out_.empty() || !open_) return;
        Out& next = out_.front();
        auto done = [self = shared_from_this()](boost::system::error_code ec, std::size_t = 0) {
            // The entry is popped only on completion, because the write reads its payload buffer
            // until it ends.
            self->out_.pop_front();
            if (ec) {
                // A failed write or close discards everything queued behind it.
                self->out_.clear();
                return;
            }
            self->writeNext();
        };
        if (next.kind == Out::Close) {
            ws_->async_close(websocket::close_reason(static_cast<websocket::close_code>(next.code), next.payload),
                            [done](boost::system::error_code ec) { done(ec); });
            return;
        }
        // The frame type is set for each message, because every queued frame carries its own.
        ws_->binary(next.binary);
        ws_->async_write(net::buffer(next.payload), done);
    }

    RemoteLaunchService& service_;
    const int id_;
    std::unique_ptr<websocket::stream<HttpListener::TlsStream&>> ws_;  // reset by finish()
    beast::flat_buffer in_;
    std::deque<Out> out_;
    // Atomic, because control threads read it through isOpen() while the session's thread changes
    // it.
    std::atomic<bool> open_{false};
    std::mutex postMutex_;  // guards finished_
    bool finished_ = false;
};

RemoteLaunchService::RemoteLaunchService() = default;
RemoteLaunchService::~RemoteLaunchService() = default;

HttpListener::UpgradeHandler RemoteLaunchService::socketHandler() {
    return [this](const Request& request, beast::http::request<beast::http::string_body> message,
                  HttpListener::TlsStream& stream, beast::flat_buffer& buffer) {
        serveSocket(request, std::move(message), stream, buffer);
    };
}

void RemoteLaunchService::serveSocket(const Request& request,
                                      beast::http::request<beast::http::string_body> message,
                                      HttpListener::TlsStream& stream, beast::flat_buffer&) {
    int id = 0;
    bool refuse = false;
    double delay = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ids are the number of upgrades so far plus one, taken under the lock, so refused
        // upgrades use up ids too and none is given twice.
        id = static_cast<int>(upgrades_.size()) + 1;
        // Any path other than "/" is refused whatever the script says; the query does not count,
        // so "/?token=a" is accepted and "/ws" gets 403.
        refuse = refuse_ || request.path != "/";
        delay = acceptDelaySeconds_;
        upgrades_.push_back(Upgrade{id, request.target, tokenOf(request.target), refuse});
    }
    boost::system::error_code ec;
    if (refuse) {
        // The refusal is a plain HTTP 403 sent before any handshake, marked not keep-alive; the
        // connection ends when this handler returns.
        beast::http::response<beast::http::string_body> answer{beast::http::status::forbidden, message.version()};
        answer.set(beast::http::field::content_type, "text/plain");
        answer.body() = "upgrade refused";
        answer.keep_alive(false);
        answer.prepare_payload();
        beast::http::write(stream, answer, ec);
        return;
    }
    // The scripted delay is capped at 60 seconds and holds only this connection's thread.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(std::min(delay, 60.0)));
    auto session = std::make_shared<Session>(*this, id, stream);
    session->socket().accept(message, ec);
    // A failed handshake leaves the upgrade recorded but adds no session to the map.
    if (ec) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions_[id] = session;
    }
    session->start();
    // The TLS stream runs on this connection's own io_context; recovering it from the executor
    // lets the session's handlers run on this very thread.
    auto& io = static_cast<net::io_context&>(net::query(stream.get_executor(), net::execution::context));
    io.run();  // until the connection ends
    session->finish(io);
    // Erasing by id after finish() drops the ended session from the map; a control thread that
    // already locked its pointer keeps the object alive only until its own call returns.
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.erase(id);
}

void RemoteLaunchService::recordReceived(int id, bool binary, std::string payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(Received{id, binary, std::move(payload)});
}

void RemoteLaunchService::recordClose(int id, int code, std::string reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    closes_.push_back(ClientClose{id, code, std::move(reason)});
}

Response RemoteLaunchService::command(const std::string& body) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        return Response::error(400, e.what());
    }
    if (!j.is_object()) return Response::error(400, "a command is a JSON object");
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With an "id", only that session is tried. Without one, the first open session found
        // walking sessions_ backwards from its last entry is used.
        if (j.contains("id")) {
            auto it = sessions_.find(j.value("id", 0));
            if (it != sessions_.end()) session = it->second.lock();
        } else {
            for (auto it = sessions_.rbegin(); it != sessions_.rend() && !session; ++it) {
                auto candidate = it->second.lock();
                if (candidate && candidate->isOpen()) session = candidate;
            }
        }
    }
    // Checked again after the lock; the session can still close before the action runs, and then
    // writeNext sends nothing.
    if (!session || !session->isOpen()) return Response::error(404, "no such open connection");
    std::function<void(Session&)> action;
    try {
        // Keys are tried in this order, so a body holding both "text" and "close" sends only the
        // text.
        if (j.contains("text")) {
            std::string text = j.at("text").get<std::string>();
            action = [text](Session& s) { s.write(false, text); };
        } else if (j.contains("binary")) {
            std::string bytes;
            // Example: {"binary":"0aff"} sends a binary frame of the two bytes 0x0A 0xFF.
            if (!fromHex(j.at("binary").get<std::string>(), bytes)) return Response::error(400, "binary needs hex digits");
            action = [bytes](Session& s) { s.write(true, bytes); };
        } else if (j.contains("close")) {
            // A non-numeric "close" throws a JSON exception, which the catch below turns into a
            // 400.
            const int code = j.at("close").get<int>();
            std::string reason = j.value("reason", std::string());
            action = [code, reason](Session& s) { s.close(code, reason); };
        } else if (j.value("drop", false)) {
            action = [](Session& s) { s.drop(); };
        } else {
            return Response::error(400, "unknown command");
        }
    } catch (const nlohmann::json::exception& e) {
        return Response::error(400, e.what());
    }
    // post() fails once finish() has run, even while this thread still holds the session object.
    if (!session->post(std::move(action))) return Response::error(404, "no such open connection");
    return Response::json(200, dump({{"id", session->id()}}));
}

void RemoteLaunchService::addRestRoutes(Router& services) {
    auto handler = [this](Request& r) { return answerRest(r); };
    services.add({"GET"}, kStatePath, handler);
    services.add({"PUT"}, kLoginTokenPath, handler);
    services.add({"PUT"}, kLogoutTokenPath, handler);
}

// Every request is recorded before it is answered, whether or not the answer is scripted.
Response RemoteLaunchService::answerRest(const Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    restRequests_.push_back(RestRecord{request.method, request.target, request.path, request.headers, request.body});
    auto scripted = answers_.find(request.path);
    // A scripted answer overrides the default for its path; its body is sent as given and is not
    // checked to be JSON.
    if (scripted != answers_.end()) {
        Response r;
        r.status = scripted->second.status;
        r.setHeader("Content-Type", "application/json;charset=utf-8");
        r.body = scripted->second.body;
        return r;
    }
    nlohmann::json data;
    if (request.path == kStatePath) {
        data = {{"state", "1"}};
    } else {
        // Login and logout draw tokens from one counter, so consecutive calls to either path get
        // consecutive numbers; clearing the request log does not reset the counter.
        data = {{"token", "devserver-token-" + std::to_string(nextToken_++)}};
    }
    return Response::json(200, dump({{"code", 100}, {"msg", "success"}, {"data", data}}));
}

// Returns a copy, so the control route below can build its JSON without holding the mutex.
std::vector<RemoteLaunchService::RestRecord> RemoteLaunchService::restRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return restRequests_;
}

void RemoteLaunchService::addControlRoutes(Router& control) {
    control.add({"GET"}, "/remote/requests", [this](Request&) {
        nlohmann::json list = nlohmann::json::array();
        for (const RestRecord& r : restRequests()) {
            list.push_back({{"method", r.method}, {"target", r.target}, {"path", r.path}, {"headers", r.headers},
                            {"body", r.body}});
        }
        return Response::json(200, dump(list));
    });
    control.add({"DELETE"}, "/remote/requests", [this](Request&) {
        std::lock_guard<std::mutex> lock(mutex_);
        restRequests_.clear();
        return Response::json(200, "{}");
    });
    control.add({"PUT"}, "/remote/answers", [this](Request& r) {
        std::map<std::string, Answer> parsed;
        try {
            // Everything is parsed before the lock is taken, so a malformed body changes nothing.
            // Entries merge into the existing answers, replacing those for the same path; a
            // missing status or body becomes 200 or an empty body.
            const nlohmann::json j = nlohmann::json::parse(r.body);
            if (!j.is_object()) return Response::error(400, "answers must be a JSON object");
            for (const auto& [path, answer] : j.items()) {
                parsed[path] = Answer{answer.value("status", 200), answer.value("body", std::string())};
            }
        } catch (const nlohmann::json::exception& e) {
            return Response::error(400, e.what());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [path, answer] : parsed) answers_[path] = std::move(answer);
        return Response::json(200, "{}");
    });
    control.add({"DELETE"}, "/remote/answers", [this](Request&) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.clear();
        return Response::json(200, "{}");
    });
    control.add({"PUT"}, "/remote/socket/script", [this](Request& r) {
        try {
            const nlohmann::json j = nlohmann::json::parse(r.body);
            std::lock_guard<std::mutex> lock(mutex_);
            // Both settings are replaced on every PUT, so leaving a key out resets it to no
            // refusal or no delay. Only upgrades that arrive afterwards see the change.
            refuse_ = j.value("refuse", false);
            acceptDelaySeconds_ = j.value("acceptDelaySeconds", 0.0);
        } catch (const nlohmann::json::exception& e) {
            return Response::error(400, e.what());
        }
        return Response::json(200, "{}");
    });
    control.add({"GET"}, "/remote/socket/upgrades", [this](Request&) {
        std::lock_guard<std::mutex> lock(mutex_);
        nlohmann::json list = nlohmann::json::array();
        for (const Upgrade& u : upgrades_) {
            list.push_back({{"id", u.id}, {"target", u.target}, {"token", u.token}, {"refused", u.refused}});
        }
        return Response::json(200, dump(list));
    });
    control.add({"GET"}, "/remote/socket/received", [this](Request&) {
        std::lock_guard<std::mutex> lock(mutex_);
        nlohmann::json list = nlohmann::json::array();
        for (const Received& m : received_) {
            if (m.binary) {
                list.push_back({{"id", m.id}, {"binary", toHex(m.payload)}});
            } else {
                list.push_back({{"id", m.id}, {"text", m.payload}});
            }
        }
        return Response::json(200, dump(list));
    });
    control.add({"GET"}, "/remote/socket/closes", [this](Request&) {
        std::lock_guard<std::mutex> lock(mutex_);
        nlohmann::json list = nlohmann::json::array();
        for (const ClientClose& c : closes_) list.push_back({{"id", c.id}, {"code", c.code}, {"reason", c.reason}});
        return Response::json(200, dump(list));
    });
    control.add({"GET"}, "/remote/socket/sessions", [this](Request&) {
        std::lock_guard<std::mutex> lock(mutex_);
        nlohmann::json list = nlohmann::json::array();
        // Ended sessions are erased from the map; "open" is false for one that has been dropped or
        // closed but whose connection has not yet ended.
        for (const auto& [id, weak] : sessions_) {
            auto session = weak.lock();
            list.push_back({{"id", id}, {"open", session && session->isOpen()}});
        }
        return Response::json(200, dump(list));
    });
    control.add({"POST"}, "/remote/socket/command", [this](Request& r) { return command(r.body); });
}

}  // namespace ZELK::DevServer
