#include "devserver/remote_launch_service.h"

#include <nlohmann/json.hpp>

namespace ZELK::DevServer {

namespace {

const char* const kStatePath = "/api/game/state";
const char* const kLoginTokenPath = "/api/token/logintoken";
const char* const kLogoutTokenPath = "/api/token/logouttoken";

std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

void RemoteLaunchService::addRestRoutes(Router& services) {
    auto handler = [this](Request& r) { return answerRest(r); };
    services.add({"GET"}, kStatePath, handler);
    services.add({"PUT"}, kLoginTokenPath, handler);
    services.add({"PUT"}, kLogoutTokenPath, handler);
}

Response RemoteLaunchService::answerRest(const Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    restRequests_.push_back(RestRecord{request.method, request.target, request.path, request.headers, request.body});
    auto scripted = answers_.find(request.path);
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
        data = {{"token", "devserver-token-" + std::to_string(nextToken_++)}};
    }
    return Response::json(200, dump({{"code", 100}, {"msg", "success"}, {"data", data}}));
}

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
}

}  // namespace ZELK::DevServer
