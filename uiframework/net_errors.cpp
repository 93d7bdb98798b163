/*
 * Turns Chromium load-error names into their numbers. It strips the prefixes, then does an exact
 * lookup in a fixed table; a name that is not in the table yields NetError::kFailed.
 */
#include "uiframework/net_errors.h"

#include <array>
#include <utility>

namespace ZELK::UI {

int netErrorFromName(std::string_view name) {
    // The prefixes are stripped in this order, so "net::ERR_TIMED_OUT", "ERR_TIMED_OUT" and
    // "TIMED_OUT" all reach the same entry.
    if (name.substr(0, 5) == "net::") name.remove_prefix(5);
    if (name.substr(0, 4) == "ERR_") name.remove_prefix(4);
    // Chromium's own numbers for the names it reports for documents.
    static constexpr std::array<std::pair<std::string_view, int>, 30> kTable{{
        {"FAILED", -2},
        {"ABORTED", -3},
        {"INVALID_ARGUMENT", -4},
        {"FILE_NOT_FOUND", -6},
        {"TIMED_OUT", -7},
        {"FILE_TOO_BIG", -8},
        {"ACCESS_DENIED", -10},
        {"BLOCKED_BY_CLIENT", -20},
        {"NETWORK_CHANGED", -21},
        {"BLOCKED_BY_RESPONSE", -27},
        {"CONNECTION_CLOSED", -100},
        {"CONNECTION_RESET", -101},
        {"CONNECTION_REFUSED", -102},
        {"CONNECTION_ABORTED", -103},
        {"CONNECTION_FAILED", -104},
        {"NAME_NOT_RESOLVED", -105},
        {"INTERNET_DISCONNECTED", -106},
        {"SSL_PROTOCOL_ERROR", -107},
        {"ADDRESS_INVALID", -108},
        {"ADDRESS_UNREACHABLE", -109},
        {"CERT_COMMON_NAME_INVALID", -200},
        {"CERT_DATE_INVALID", -201},
        {"CERT_AUTHORITY_INVALID", -202},
        {"INVALID_URL", -300},
        {"DISALLOWED_URL_SCHEME", -301},
        {"UNKNOWN_URL_SCHEME", -302},
        {"TOO_MANY_REDIRECTS", -310},
        {"UNSAFE_PORT", -312},
        {"EMPTY_RESPONSE", -324},
        {"CACHE_MISS", -400},
    }};
    // Linear search over the thirty entries. The comparison is exact and case-sensitive, so
    // "timed_out" falls through to kFailed.
    for (const auto& [known, number] : kTable) {
        if (known == name) return number;
    }
    return NetError::kFailed;
}

}  // namespace ZELK::UI
