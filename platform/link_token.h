#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The web token a "zelklauncher:" link may carry ("web_idp_token=<value>"):
// where its values stand in a text, the text for log lines, and its removal
// from a program's own argument memory. Stateless; any thread.
namespace ZELK::Platform::LinkToken {

// One value: [begin, end) of the text.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Every "web_idp_token=" value in `text`, in order; a value ends at "&", a
// blank, a double quote or the end of the text, and may be empty.
std::vector<Span> valueSpans(std::string_view text);

// The text with every non-empty value replaced by "***".
std::string redacted(std::string_view text);

// Overwrites every value in the NUL-terminated `argument` with 'x' in place:
// the argument keeps its length and its neighbours, so the process's
// /proc/<pid>/cmdline still splits into the same arguments, none holding the
// token. A caller keeps its copy of the argument first.
void blankInPlace(char* argument);

}  // namespace ZELK::Platform::LinkToken
