#pragma once

#include <string>
#include <utility>

namespace ZELK::Core {

// The outcome of one HTTP exchange: the status code and the status text.
// A plain value; copies are independent.
struct HTTPStatus {
    int code = 0;
    std::string message;

    HTTPStatus() = default;
    HTTPStatus(int code, std::string message) : code(code), message(std::move(message)) {}

    int getCode() const { return code; }
    const std::string& getMessage() const { return message; }
    // A 2xx answer.
    bool isSuccess() const { return code >= 200 && code < 300; }
};

}  // namespace ZELK::Core
