#pragma once

// Fills HTML templates: every "{%path%}" is replaced by the text of the
// value that the path (keys separated by ".", indexes in "[n]") selects in
// the bindings. Values go in verbatim; plain-text values are escaped by the
// screens beforehand (html_text.h). Numbers are written independently of the
// process locale.

#include "protocol/zelk_json.h"

#include <memory>
#include <string>
#include <string_view>

namespace ZELK::UI {

class ZELKHtml {
public:
    explicit ZELKHtml(std::string text) : html(std::move(text)) {}
    const std::string& getHtml() const { return html; }

private:
    std::string html;
};

class IZELKHtmlCompiler {
public:
    virtual std::shared_ptr<ZELKHtml> compile(const Core::ZELKJson& bindings) = 0;
    virtual ~IZELKHtmlCompiler() = default;
};

// Immutable after construction: compile may run on several threads at once.
class ZELKHtmlCompiler : public IZELKHtmlCompiler {
public:
    explicit ZELKHtmlCompiler(std::string_view text) : templateText(text) {}

    // Missing members, wrong types and indexes out of range give an empty
    // placeholder; an unclosed "{%" and all after it stay as written. A path
    // with "[" and no later "]" throws std::runtime_error
    // "invalid parse bind variable data : " + path.
    std::shared_ptr<ZELKHtml> compile(const Core::ZELKJson& bindings) override;

private:
    std::string templateText;
};

// A value's text in a page: strings unchanged, integers in decimal, doubles
// as "%f" in the C locale, "true"/"false", empty for the rest.
std::string templateValueText(const Core::ZELKJson& value);

}  // namespace ZELK::UI
