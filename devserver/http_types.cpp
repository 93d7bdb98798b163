/*
 * Builds the JSON and error answers that route handlers return, keeps response headers unique by
 * exact name, maps status codes to reason phrases and hands percent coding to the core helpers.
 */
#include "devserver/http_types.h"

#include <nlohmann/json.hpp>

#include "core/percent_encoding.h"

namespace ZELK::DevServer {

Response Response::json(int status, const std::string& jsonText) {
    Response r;
    r.status = status;
    r.setHeader("Content-Type", "application/json;charset=utf-8");
    r.body = jsonText;
    return r;
}

// Wraps status and reason as {"error":{"code":404,"reason":"..."}}; the JSON library escapes the
// reason, so quotes in it cannot break the body.
Response Response::error(int status, const std::string& reason) {
    nlohmann::json body = {{"error", {{"code", status}, {"reason", reason}}}};
    return json(status, body.dump());
}

// Names compare case-sensitively, so "content-type" and "Content-Type" become two headers. A
// matching name has its first entry replaced in place; otherwise the header is appended, so
// headers keep the order they were first set in.
void Response::setHeader(const std::string& name, const std::string& value) {
    for (auto& h : headers) {
        if (h.first == name) {
            h.second = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

// Any code not listed gets the generic "Status", so the status line stays well formed whatever a
// handler returns.
const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "Status";
    }
}

bool percentDecode(const std::string& in, std::string& out) { return Core::urlDecodeStrict(in, out); }

std::string percentEncodePath(const std::string& path) { return Core::percentEncode(path, "/"); }

}  // namespace ZELK::DevServer
