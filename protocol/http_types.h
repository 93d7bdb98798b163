#pragma once

namespace ZELK::Core {

// The request method; any value outside Get..Patch is sent as "GET".
enum class HTTPMethod : int {
    None = 0,
    Get = 1,
    Head = 2,  // sent without asking for a body
    Post = 3,
    Put = 4,
    Connect = 5,
    Options = 6,
    Trace = 7,
    Patch = 8,
};

// In a request: the protocol version to use (None lets the transfer library
// choose). In a response: the version that answered (None for any other).
enum class HTTPVersion : int {
    None = 0,
    Http10 = 1,
    Http11 = 2,
    Http2 = 3,
};

// The method text sent on the wire.
const char* methodText(HTTPMethod method);

}  // namespace ZELK::Core
