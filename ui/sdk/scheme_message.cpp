/*
 * Reads a page address once, at construction. The URL is parsed, its scheme and host are checked
 * against the rule and the result is kept in accepted_, and the raw "button" value is stored.
 * Later isButton calls only compare texts. describe and logSchemeMessage give a short, clipped log
 * line.
 */
#include "ui/sdk/scheme_message.h"

#include "core/logger.h"
#include "core/string_util.h"

namespace ZELK::UI {

SchemeRule SchemeRule::appExact() {
    return {"zelksdk", LetterCase::Exact, "ui", LetterCase::Exact, LetterCase::Exact};
}

SchemeRule SchemeRule::appAnyCase() {
    return {"zelksdk", LetterCase::Ignore, "", LetterCase::Exact, LetterCase::Ignore};
}

bool sameText(std::string_view a, std::string_view b, LetterCase letterCase) {
    return Core::StringUtil::isEqual(a, b, letterCase == LetterCase::Ignore ? Core::Insensitive : Core::Sensitive);
}

SchemeMessage::SchemeMessage(const std::string& url, SchemeRule rule)
    : url_(url), rule_(std::move(rule)), length_(url.size()) {
    // An empty rule field skips its check. appAnyCase has an empty host, so any host passes.
    accepted_ = (rule_.scheme.empty() || sameText(url_.getScheme(), rule_.scheme, rule_.schemeCase)) &&
                (rule_.host.empty() || sameText(url_.getHost(), rule_.host, rule_.hostCase));
    button_ = url_.getQueryParameter("button");
}

bool SchemeMessage::isButton(std::string_view name) const {
    // A message that was not accepted never matches any button, even when its button text is
    // equal.
    return accepted_ && sameText(button_, name, rule_.buttonCase);
}

std::string SchemeMessage::decoded(const std::string& key) const {
    return Core::urlDecode(value(key));
}

std::string SchemeMessage::describe() const {
    // Remote pages choose these texts: keep each short.
    auto clip = [](const std::string& text) { return text.size() > 40 ? text.substr(0, 40) + "..." : text; };
    return "scheme=" + clip(url_.getScheme()) + " host=" + clip(url_.getHost()) + " button=" + clip(button_) +
           " length=" + std::to_string(length_);
}

void logSchemeMessage(std::string_view screen, const SchemeMessage& message, std::string_view outcome) {
    std::string line(screen);
    line += ": ";
    line += message.describe();
    line += " -> ";
    line += outcome;
    Core::Logger::Log(line);
}

// Empty text and text longer than 9 digits are rejected, so the largest value, 999999999, fits in
// an int. A sign, a blank or any other character gives -1. For example, "012" gives 12 and "-1"
// gives -1.
int parseIndex(std::string_view text) {
    if (text.empty() || text.size() > 9) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace ZELK::UI
