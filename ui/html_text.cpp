/*
 * Prepares text for HTML templates. htmlEscape replaces the five markup characters,
 * escapePlainTextValues applies it to the named members of a bindings object, and
 * convertNewlineToBr turns line breaks into "<br />" tags.
 */
#include "ui/html_text.h"

#include "core/string_util.h"

namespace ZELK::UI {

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

void escapePlainTextValues(Core::ZELKJson& values, const PlainTextKeys& plainText) {
    // A value that is not an object is left untouched.
    if (!values.object()) return;
    for (const std::string& key : plainText.keys) {
        // Checked first so that operator[] never adds a missing key.
        if (!values.contains(key)) continue;
        Core::ZELKJson& member = values[key];
        if (member.getType() == Core::ZELKJson::Type::String) {
            member = Core::ZELKJson(htmlEscape(member.getString()));
        } else if (const auto* elements = member.array()) {
            for (std::size_t i = 0; i < elements->size(); ++i) {
                Core::ZELKJson& element = member[i];
                if (element.getType() == Core::ZELKJson::Type::String)
                    element = Core::ZELKJson(htmlEscape(element.getString()));
            }
        }
    }
}

void convertNewlineToBr(std::string& text) {
    // "\r\n" goes first so that it becomes one tag rather than two.
    text = Core::StringUtil::replaceAll(text, "\r\n", "<br />");
    text = Core::StringUtil::replaceAll(text, "\n", "<br />");
    text = Core::StringUtil::replaceAll(text, "\r", "<br />");
}

}  // namespace ZELK::UI
