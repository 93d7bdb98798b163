/*
 * Escapes text for JavaScript literals in generated scripts. jsonStringBody and singleQuotedBody
 * each escape what closes their kind of literal. Both share appendScriptBreaker for the line
 * separators and "</". escapeJavascriptString escapes a fixed set but leaves "</". isPropertyPath
 * splits a path on "." and checks each part with isPlainPropertyName.
 */
#include "ui/javascript_literal.h"

#include <cstdio>

namespace ZELK::UI {
namespace {

// U+2028 and U+2029 in UTF-8: E2 80 A8 / E2 80 A9.
bool isLineSeparatorAt(std::string_view text, std::size_t i) {
    // All three bytes must be present: a cut-off sequence at the end of the text does not match
    // and passes through.
    return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
           static_cast<unsigned char>(text[i + 1]) == 0x80 &&
           (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9);
}

// Escapes what ends a script in any literal: U+2028, U+2029 and "</".
// Returns false, appending nothing, for any other character; advances `i`
// past what it consumed.
bool appendScriptBreaker(std::string_view text, std::size_t& i, std::string& out) {
    if (isLineSeparatorAt(text, i)) {
        out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        // Together with the caller's ++i, this steps past all three bytes.
        i += 2;
        return true;
    }
    // Only the "<" gets company: "</script>" becomes "<\/script>", and the "/" is consumed here.
    if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
        out += "<\\/";
        ++i;
        return true;
    }
    return false;
}

}  // namespace

std::string jsonStringBody(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += buffer;
        } else if (!appendScriptBreaker(text, i, out)) {
            out += c;
        }
    }
    return out;
}

std::string singleQuotedBody(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\'') {
            out += "\\'";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (!appendScriptBreaker(text, i, out)) {
            out += c;
        }
    }
    return out;
}

bool isPlainPropertyName(std::string_view name) {
    // An empty name is rejected, so "", "a." and "a..b" all fail isPropertyPath.
    if (name.empty()) return false;
    auto isStart = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
    };
    if (!isStart(name.front())) return false;
    for (char c : name.substr(1)) {
        if (!isStart(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

bool isPropertyPath(std::string_view path) {
    while (true) {
        const std::size_t dot = path.find('.');
        // With no dot, substr takes the whole rest. "style.display" checks "style", then
        // "display", then returns true.
        if (!isPlainPropertyName(path.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        path.remove_prefix(dot + 1);
    }
}

std::string escapeJavascriptString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::string_view view(text);
    for (std::size_t i = 0; i < view.size(); ++i) {
        const char c = view[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        // Other control characters such as \b pass through unchanged.
        case '\0': out += "\\u0000"; break;
        default:
            // Only the separators: "</" stays, as this text may be HTML.
            if (isLineSeparatorAt(view, i))
                appendScriptBreaker(view, i, out);
            else
                out += c;
        }
    }
    return out;
}

}  // namespace ZELK::UI
