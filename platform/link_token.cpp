/*
 * Finds each token value by scanning for the key and stopping at the first delimiter after it;
 * redaction and in-place blanking both walk those same spans in order, so they always agree on
 * where values lie.
 */
#include "platform/link_token.h"

#include <algorithm>
#include <cstring>

namespace ZELK::Platform::LinkToken {

namespace {
constexpr std::string_view kKey = "web_idp_token=";
}

std::vector<Span> valueSpans(std::string_view text) {
    std::vector<Span> spans;
    for (std::size_t key = text.find(kKey); key != std::string_view::npos;) {
        const std::size_t value = key + kKey.size();
        std::size_t end = text.find_first_of("& \"", value);
        if (end == std::string_view::npos) end = text.size();
        spans.push_back({value, end});
        // The next search starts at the value's end; for "a?web_idp_token=abc&b=1" the value is
        // [16, 19), giving the redacted text "a?web_idp_token=***&b=1".
        key = text.find(kKey, end);
    }
    return spans;
}

std::string redacted(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    for (const Span& span : valueSpans(text)) {
        out.append(text.substr(from, span.begin - from));
        // An empty value stays empty, so "web_idp_token=&x" comes out unchanged.
        if (span.end > span.begin) out.append("***");
        from = span.end;
    }
    out.append(text.substr(from));
    return out;
}

void blankInPlace(char* argument) {
    if (argument == nullptr) return;
    for (const Span& span : valueSpans(std::string_view(argument, std::strlen(argument)))) {
        // The spans index the argument's own bytes, since the view starts at the argument and
        // covers its strlen.
        std::fill(argument + span.begin, argument + span.end, 'x');
    }
}

}  // namespace ZELK::Platform::LinkToken
