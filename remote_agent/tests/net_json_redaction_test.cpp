/*
 * Checks that redactedPayloadText hides the values of token keys such as "token" and
 * "web_idp_token" at any depth, even when the value is an object, and writes the JSON back out
 * with sorted keys. A payload that is not a JSON object or array, including a bare JSON string, is
 * reported only by its byte count.
 */
#include "remote_agent/net_json_redaction.h"

#include <gtest/gtest.h>

namespace ZELK::Core {
namespace {

TEST(JsonRedactionTest, TokensAtAnyDepthAreHidden) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"code":100,"data":{"token":"secret"}})", R"({"code":100,"data":{"token":"<redacted>"}})"},
        {R"({"msg":"success","data":{"appid":"1","envi":"live","web_idp_token":"idp"}})",
         R"({"data":{"appid":"1","envi":"live","web_idp_token":"<redacted>"},"msg":"success"})"},
        {R"([{"token":{"nested":"x"}}])", R"([{"token":"<redacted>"}])"},
        {R"({"msg":"ping"})", R"({"msg":"ping"})"},
        {"token=abc", "<9 bytes, not JSON>"},
        {"\"just a string\"", "<15 bytes, not JSON>"},
    };
    for (const auto& [payload, shown] : cases) EXPECT_EQ(redactedPayloadText(payload), shown) << payload;
}

}  // namespace
}  // namespace ZELK::Core
