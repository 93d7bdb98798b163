/*
 * Builds a script one argument at a time. The constructor opens the call, each argument method
 * first writes the separator through next and then its escaped literal, and str appends the
 * closing text.
 */
#include "ui/sdk/js_call.h"

#include "ui/javascript_literal.h"

namespace ZELK::UI {

JsCall::JsCall(std::string_view function) : script_(function) {
    script_ += '(';
}

// Writes the separator before every argument but the first, so JsCall("f").integer(1).integer(2)
// gives f(1,2 before str closes it.
void JsCall::next() {
    if (!first_) script_ += separator_;
    first_ = false;
}

JsCall& JsCall::quoted(std::string_view text) {
    next();
    script_ += '"';
    script_ += jsonStringBody(text);
    script_ += '"';
    return *this;
}

JsCall& JsCall::single(std::string_view text) {
    next();
    script_ += '\'';
    script_ += singleQuotedBody(text);
    script_ += '\'';
    return *this;
}

JsCall& JsCall::quotedList(const std::vector<std::string>& texts) {
    next();
    script_ += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) script_ += ',';
        script_ += '"';
        script_ += jsonStringBody(texts[i]);
        script_ += '"';
    }
    script_ += ']';
    return *this;
}

JsCall& JsCall::boolean(bool value) {
    next();
    script_ += value ? "true" : "false";
    return *this;
}

JsCall& JsCall::raw(std::string_view script) {
    next();
    script_ += script;
    return *this;
}

JsCall& JsCall::integer(long long value) {
    next();
    script_ += std::to_string(value);
    return *this;
}

// Affects only arguments added afterwards; separators already written stay as they are.
JsCall& JsCall::separator(std::string_view text) {
    separator_ = text;
    return *this;
}

// Leaves the builder unchanged, so str can be called again or with a different end.
std::string JsCall::str(std::string_view end) const {
    return script_ + std::string(end);
}

std::string indexedXPath(std::string_view prefix, long long n, std::string_view suffix) {
    std::string xpath(prefix);
    xpath += std::to_string(n);
    xpath += suffix;
    return xpath;
}

}  // namespace ZELK::UI
