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
    // Scripts a page makes at run time carry no address of their own.
    if (name.size() == 4 && (startsWithNoCase(name, "blob") || startsWithNoCase(name, "data"))) return true;
    if (name.size() == 10 && startsWithNoCase(name, "javascript")) return true;
    return rest.substr(0, 2) == "//" && !isLocalUrl(token);
}

bool isDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Strips a trailing ":<digits>"; false when there is none.
bool stripNumber(std::string_view& text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || !isDigits(text.substr(colon + 1))) return false;
    text = text.substr(0, colon);
    return true;
}

bool isRemoteWebPage(std::string_view url) {
    return (startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://")) && !isLocalUrl(url);
}

std::size_t frameCount(std::string_view stack) {
    std::size_t count = 0;
    for (std::size_t at = stack.find('\n'); at != std::string_view::npos; at = stack.find('\n', at + 1)) ++count;
    return count;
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

bool runBeganInOwnCode(std::string_view stack, std::string_view evaluateSource) {
    if (frameCount(stack) >= static_cast<std::size_t>(kStackFrameLimit)) return false;
    // The last line ends with the position V8 gives its frame, whatever a
    // function's name says before it: "(address:line:column)" or
    // "address:line:column".
    std::size_t end = stack.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(stack[end - 1]))) --end;
    const std::size_t lineStart = stack.rfind('\n', end == 0 ? 0 : end - 1);
    if (lineStart == std::string_view::npos) return false;  // no frame at all
    std::string_view position = stack.substr(lineStart + 1, end - lineStart - 1);
    if (!position.empty() && position.back() == ')') position.remove_suffix(1);
    if (!stripNumber(position) || !stripNumber(position)) return false;  // a builtin, "(index 0)", ...
    auto startsAddress = [&](std::size_t at) { return at == 0 || position[at - 1] == '(' || position[at - 1] == ' '; };
    if (!evaluateSource.empty() && position.size() >= evaluateSource.size() &&
        position.substr(position.size() - evaluateSource.size()) == evaluateSource &&
        startsAddress(position.size() - evaluateSource.size())) {
        return true;
    }
    // The address: from the last local scheme on, one token with no room
    // for an eval's "<anonymous>".
    std::size_t best = std::string_view::npos;
    for (const std::string_view prefix : {std::string_view("file://"), std::string_view("zelksdkcustomscheme://"),
                                          std::string_view("http://zelksdkcustomscheme.local/")}) {
        for (std::size_t at = position.find(prefix); at != std::string_view::npos; at = position.find(prefix, at + 1)) {
            if (startsAddress(at) && (best == std::string_view::npos || at > best)) best = at;
        }
    }
    if (best == std::string_view::npos) return false;
    const std::string_view address = position.substr(best);
    for (const char c : address) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '<' || c == '>') return false;
    }
    return true;
}

bool acceptCall(std::string_view topDocumentUrl, std::string_view stack, std::string_view evaluateSource) {
    if (isRemoteWebPage(topDocumentUrl)) return true;
    std::string text(stack);
    // A data: document's own inline code is named by the document's address.
    if (startsWithNoCase(topDocumentUrl, "data:")) {
        const std::string own(topDocumentUrl);
        const std::string placeholder = "file:///data-document";
        for (std::size_t at = text.find(own); at != std::string::npos; at = text.find(own, at + placeholder.size())) {
            text.replace(at, own.size(), placeholder);
        }
    }
    return !stackNamesForeignScript(text) && runBeganInOwnCode(text, evaluateSource);
}

}  // namespace ZELK::WebviewSubprocess::CallerCheck
