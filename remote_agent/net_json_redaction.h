#pragma once

#include <string>

#include "protocol/zelk_json.h"

namespace ZELK::Core {

// Compact JSON text of a value for trace and console lines, with the value of
// every member named "token" or "web_idp_token" (at any depth) replaced by
// "<redacted>", so no access or identity token reaches a log. Scalars other
// than objects and arrays give the empty text.
std::string redactedJsonText(const ZELKJson& value);

// The same for a received text: its redacted JSON when it parses as an
// object or array, else a placeholder that names only its length.
std::string redactedPayloadText(const std::string& text);

}  // namespace ZELK::Core
