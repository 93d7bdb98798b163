#pragma once

#include <string_view>

namespace ZELK::Core {

// Whether an application id may name a registry key, a file, a command or an
// argument: 1 to 64 characters of [A-Za-z0-9._-], not "." or "..", and no
// leading "-" (it would read as an option). Start links carry the id
// percent-decoded from outside input; every place that names something after
// it checks it here first.
bool isSafeAppId(std::string_view appId);

}  // namespace ZELK::Core
