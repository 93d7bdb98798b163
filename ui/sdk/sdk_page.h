#pragma once

// Where the SDK screens' pages live and how their templates are compiled:
// `<resources/html>/<folder>/html/<file>`, with that html folder, as narrow
// text, as the base of loadHTMLString.

#include "protocol/zelk_json.h"

#include <filesystem>
#include <string>

namespace ZELK::UI {

struct CompiledPage {
    std::string html;
    std::string base;
};

// getLocalHTMLResourcePath() / folder / "html".
std::filesystem::path sdkPageFolder(const std::string& folder);

// Reads and compiles `file` of the folder's html folder with `values`; throws
// std::runtime_error with the system's error text when it cannot be read.
CompiledPage compileSdkTemplate(const std::string& folder, const std::string& file, const Core::ZELKJson& values);

// A bind object with the language keys of the UI language filled in.
Core::ZELKJson languageBindObject();

}  // namespace ZELK::UI
