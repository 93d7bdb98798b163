/*
 * Expands "{%path%}" placeholders in a stored template from JSON bindings. compile first finds
 * every placeholder with its span. For each one it parses the path into key and index steps, walks
 * the bindings with lookUp, and appends the value's text, or nothing, between the unchanged pieces
 * of the template. A template without placeholders is wrapped as it is.
 */
#include "ui/html_compiler.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <variant>
#include <vector>

namespace ZELK::UI {
namespace {

using Step = std::variant<std::string, int>;  // a key or an index

// The path between the delimiters, and the placeholder's span in the template, from "{%" up to
// just past "%}".
struct Placeholder {
    std::string path;
    std::size_t start;
    std::size_t end;
};

// An index beyond int's range selects nothing (-1), rather than wrapping
// onto an element.
int parseIndex(const std::string& text) {
    // Text without leading digits parses as 0, so "[x]" selects element 0. "[-1]" gives -1, which
    // lookUp rejects.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return -1;
    return static_cast<int>(value);
}

// Example: "a.b[2][0].c" gives the steps "a", "b", 2, 0, "c".
std::vector<Step> parsePath(const std::string& path) {
    std::vector<Step> steps;
    std::size_t i = 0;
    const std::size_t n = path.size();
    // An empty path has no steps, so lookUp returns the bindings root itself.
    if (n == 0) return steps;
    for (;;) {
        // A key runs to the next "." or "[" or the end.
        std::size_t stop = path.find_first_of(".[", i);
        if (stop == std::string::npos) stop = n;
        // Keys can be empty: "[0]" gives the steps "" then 0, and "a." ends with an empty key.
        steps.emplace_back(path.substr(i, stop - i));
        i = stop;
        while (i < n && path[i] == '[') {
            const std::size_t close = path.find(']', i + 1);
            if (close == std::string::npos) throw std::runtime_error("invalid parse bind variable data : " + path);
            steps.emplace_back(parseIndex(path.substr(i + 1, close - i - 1)));
            i = close + 1;
        }
        if (i >= n) break;
        if (path[i] == '.') ++i;
        // Any other character after "]" starts the next key directly.
    }
    return steps;
}

// A key step needs an object that has the key, and an index step needs an array index in range.
// Any mismatch ends the walk with null.
const Core::ZELKJson* lookUp(const Core::ZELKJson& bindings, const std::vector<Step>& steps) {
    const Core::ZELKJson* current = &bindings;
    for (const Step& step : steps) {
        if (const std::string* key = std::get_if<std::string>(&step)) {
            const auto* members = current->object();
            if (!members) return nullptr;
            auto it = members->find(*key);
            if (it == members->end()) return nullptr;
            current = &it->second;
        } else {
            const int index = std::get<int>(step);
            const auto* elements = current->array();
            // This also catches the -1 that parseIndex gives for out-of-range text.
            if (!elements || index < 0 || static_cast<std::size_t>(index) >= elements->size()) return nullptr;
            current = &(*elements)[static_cast<std::size_t>(index)];
        }
    }
    return current;
}

}  // namespace

std::string templateValueText(const Core::ZELKJson& value) {
    switch (value.getType()) {
    case Core::ZELKJson::Type::String: return value.getString();
    case Core::ZELKJson::Type::Integer: return std::to_string(value.getInteger());
    // Fixed notation with 6 decimals, independent of the locale: 2.5 becomes "2.500000". The
    // 400-byte buffer holds the roughly 316 characters of the largest double. A conversion error
    // gives empty text.
    case Core::ZELKJson::Type::Double: {
        char buffer[400];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.getNumber(), std::chars_format::fixed, 6);
        if (ec != std::errc()) return {};
        return std::string(buffer, end);
    }
    case Core::ZELKJson::Type::Bool: return value.getBool() ? "true" : "false";
    // Null, objects and arrays give empty text.
    default: return {};
    }
}

std::shared_ptr<ZELKHtml> ZELKHtmlCompiler::compile(const Core::ZELKJson& bindings) {
    std::vector<Placeholder> placeholders;
    std::size_t scan = 0;
    for (;;) {
        const std::size_t open = templateText.find("{%", scan);
        if (open == std::string::npos) break;
        // Placeholders do not nest: the first "%}" closes one, so "{%a{%b%}" has the path "a{%b".
        const std::size_t close = templateText.find("%}", open + 2);
        // An unclosed "{%" ends the scan, and the rest of the template is copied verbatim.
        if (close == std::string::npos) break;
        placeholders.push_back({templateText.substr(open + 2, close - open - 2), open, close + 2});
        scan = close;
    }
    if (placeholders.empty()) return std::make_shared<ZELKHtml>(templateText);

    // Built left to right from the template, so inserted values are never
    // scanned again.
    std::string out;
    out.reserve(templateText.size());
    std::size_t copied = 0;
    for (const Placeholder& placeholder : placeholders) {
        // parsePath can throw here, which abandons the whole compile.
        const Core::ZELKJson* value = lookUp(bindings, parsePath(placeholder.path));
        // This copies the template text between the end of the previous placeholder and the start
        // of this one.
        out.append(templateText, copied, placeholder.start - copied);
        if (value) out += templateValueText(*value);
        copied = placeholder.end;
    }
    out.append(templateText, copied, std::string::npos);
    return std::make_shared<ZELKHtml>(std::move(out));
}

}  // namespace ZELK::UI
