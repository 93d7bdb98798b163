#pragma once

// What the real-name and phone-number verification screens share: element
// switches by id.

#include "ui/web_view_ui.h"

#include <string>
#include <string_view>

namespace ZELK::UI::VerifyPage {

// document.getElementById("<id>").disabled=true; (or =false;), the id
// escaped for its literal.
std::string disabledScript(std::string_view id, bool disabled);

JavascriptElementDescriptor byId(const std::string& id);

}  // namespace ZELK::UI::VerifyPage
