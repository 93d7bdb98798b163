#pragma once

#include <string>

#include "devserver/http_types.h"

namespace ZELK::DevServer {

// Sends a response body the way the services encrypt and sign it: headers
// "ISCRYPT" "1", "TIMESTAMP" and "SIGNATURE" (lower-case hex SHA-256 of the
// plain body), and the body as standard base64 of AES-128-CBC with PKCS #7
// padding and a zero IV, keyed by the first 16 characters of the lower-case
// hex SHA-256 of the time stamp text. `wrongSignature` signs other bytes, for
// clients that must reject it. Throws std::runtime_error if the cipher fails.
void encryptResponseBody(Response& response, const std::string& timestamp, bool wrongSignature);

}  // namespace ZELK::DevServer
