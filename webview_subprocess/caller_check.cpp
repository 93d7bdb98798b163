#include "webview_subprocess/caller_check.h"

#include <cctype>
#include <string>

namespace ZELK::WebviewSubprocess::CallerCheck {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Length of a leading URL scheme ("https" of "https://..."), 0 when none.
std::size_t schemeLength(std::string_view token) {
    if (token.empty() || !std::isalpha(static_cast<unsigned char>(token[0]))) return 0;
    std::size_t i = 1;
    while (i < token.size() && (std::isalnum(static_cast<unsigned char>(token[i])) || token[i] == '+' ||
                                token[i] == '-' || token[i] == '.')) {
        ++i;
    }
    return i < token.size() && token[i] == ':' ? i : 0;
}

// Whether one token of a stack line is a script address, and if so whether
// it is foreign.
bool tokenIsForeignAddress(std::string_view token) {
    const std::size_t scheme = schemeLength(token);
    if (scheme == 0) return false;
    std::string_view rest = token.substr(scheme + 1);
    const std::string_view name = token.substr(0, scheme);
    if (startsWithNoCase(name, "blob") && name.size() == 4) return !isLocalUrl(rest);
    const bool isAddress = rest.substr(0, 2) == "//" || (name.size() == 4 && startsWithNoCase(name, "data")) ||
                           (name.size() == 10 && startsWithNoCase(name, "javascript"));
    return isAddress && !isLocalUrl(token);
}

}  // namespace

bool isLocalUrl(std::string_view url) {
    return startsWithNoCase(url, "file:") || startsWithNoCase(url, "data:") ||
           startsWithNoCase(url, "zelksdkcustomscheme:") ||
           startsWithNoCase(url, "http://zelksdkcustomscheme.local/") ||
           (startsWithNoCase(url, "http://zelksdkcustomscheme.local") &&
            url.size() == std::string_view("http://zelksdkcustomscheme.local").size());
}

bool stackNamesForeignScript(std::string_view stack) {
    // The first line is the error's own text.
    const std::size_t firstEnd = stack.find('\n');
    if (firstEnd == std::string_view::npos) return false;
    std::string_view rest = stack.substr(firstEnd + 1);
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (std::isspace(static_cast<unsigned char>(rest[i])) || rest[i] == '(' ||
                                   rest[i] == ')' || rest[i] == ',')) {
            ++i;
        }
        std::size_t end = i;
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end])) && rest[end] != '(' &&
               rest[end] != ')' && rest[end] != ',') {
            ++end;
        }
        if (end > i && tokenIsForeignAddress(rest.substr(i, end - i))) return true;
        i = end;
    }
    return false;
}

bool acceptCall(std::string_view topDocumentUrl, std::string_view stack) {
    return !isLocalUrl(topDocumentUrl) || !stackNamesForeignScript(stack);
}

}  // namespace ZELK::WebviewSubprocess::CallerCheck
