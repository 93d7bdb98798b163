#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devserver/router.h"

namespace ZELK::DevServer {

// The remote-launch REST service: GET "/api/game/state", PUT
// "/api/token/logintoken" and PUT "/api/token/logouttoken". Each request is
// recorded with its method, target, headers and exact body; each path
// answers from its script, by default a success ({"code":100,...} with
// "state" "1" or a fresh token). Stalls, drops and bare statuses come from
// the fault plan as for every route.
//
// Control (on the control listener):
//   GET    /remote/requests   the recorded REST requests
//   DELETE /remote/requests
//   PUT    /remote/answers    {"<path>": {"status": 200, "body": "<text>"}, ...}
//   DELETE /remote/answers    back to the default answers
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

    void addRestRoutes(Router& services);
    void addControlRoutes(Router& control);

    std::vector<RestRecord> restRequests() const;

private:
    Response answerRest(const Request& request);

    mutable std::mutex mutex_;
    std::vector<RestRecord> restRequests_;    // guarded by mutex_
    std::map<std::string, Answer> answers_;   // by path; guarded by mutex_
    long long nextToken_ = 1;                 // guarded by mutex_
};

}  // namespace ZELK::DevServer
