#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devserver/http_listener.h"
#include "devserver/router.h"

namespace ZELK::DevServer {

// The remote-launch REST service: GET "/api/game/state", PUT
// "/api/token/logintoken" and PUT "/api/token/logouttoken". Each request is
// recorded with its method, target, headers and exact body; each path
// answers from its script, by default a success ({"code":100,...} with
// "state" "1" or a fresh token). Stalls, drops and bare statuses come from
// the fault plan as for every route.
//
// The remote-launch WebSocket service: a WebSocket upgrade of "/" on the TLS
// listener, with the access token in "?token=". Each upgrade is recorded
// (with its percent-decoded token) and numbered from 1; the service can
// refuse upgrades (403), accept them only after a delay, send text and
// binary frames on a connection, close it with a code and reason, or drop
// it, and records every frame it receives and every closing handshake a
// client starts.
//
// Control (on the control listener):
//   GET    /remote/requests   the recorded REST requests
//   DELETE /remote/requests
//   PUT    /remote/answers    {"<path>": {"status": 200, "body": "<text>"}, ...}
//   DELETE /remote/answers    back to the default answers
//   PUT    /remote/socket/script    {"refuse": false, "acceptDelaySeconds": 0}
//   GET    /remote/socket/upgrades  [{"id", "target", "token", "refused"}]
//   GET    /remote/socket/received  [{"id", "text"} or {"id", "binary": hex}]
//   GET    /remote/socket/sessions  [{"id", "open"}]
//   GET    /remote/socket/closes    [{"id", "code", "reason"}] of the clients' close frames
//   POST   /remote/socket/command   {"id": n (default: the newest open one),
//                                    "text": "..." | "binary": hex |
//                                    "close": code, "reason": "..." | "drop": true}
// Thread-safe (mutex_).
class RemoteLaunchService {
public:
    struct RestRecord {
        std::string method;
        std::string target;
        std::string path;
        std::map<std::string, std::string> headers;  // lower-case names
        std::string body;
    };
    struct Answer {
        int status = 200;
        std::string body;
    };

    RemoteLaunchService();
    ~RemoteLaunchService();
    RemoteLaunchService(const RemoteLaunchService&) = delete;
    RemoteLaunchService& operator=(const RemoteLaunchService&) = delete;

    void addRestRoutes(Router& services);
    void addControlRoutes(Router& control);
    // The upgrade handler of the TLS listener.
    HttpListener::UpgradeHandler socketHandler();

    std::vector<RestRecord> restRequests() const;

private:
    class Session;
    struct Upgrade {
        int id;
        std::string target;
        std::string token;
        bool refused;
    };
    struct Received {
        int id;
        bool binary;
        std::string payload;
    };
    struct ClientClose {
        int id;
        int code;
        std::string reason;
    };

    Response answerRest(const Request& request);
    void serveSocket(const Request& request, boost::beast::http::request<boost::beast::http::string_body> message,
                     HttpListener::TlsStream& stream, boost::beast::flat_buffer& buffer);
    Response command(const std::string& body);
    void recordReceived(int id, bool binary, std::string payload);
    void recordClose(int id, int code, std::string reason);

    mutable std::mutex mutex_;
    std::vector<RestRecord> restRequests_;    // guarded by mutex_
    std::map<std::string, Answer> answers_;   // by path; guarded by mutex_
    long long nextToken_ = 1;                 // guarded by mutex_
    bool refuse_ = false;                     // guarded by mutex_
    double acceptDelaySeconds_ = 0;           // guarded by mutex_
    std::vector<Upgrade> upgrades_;           // guarded by mutex_
    std::vector<Received> received_;          // guarded by mutex_
    std::vector<ClientClose> closes_;         // guarded by mutex_
    std::map<int, std::weak_ptr<Session>> sessions_;  // guarded by mutex_
};

}  // namespace ZELK::DevServer
