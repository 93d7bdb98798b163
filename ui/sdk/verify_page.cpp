/*
 * Builds the script and the element descriptor that the verification screens use to switch an
 * element by its id.
 */
#include "ui/sdk/verify_page.h"

#include "ui/sdk/js_call.h"

namespace ZELK::UI::VerifyPage {

std::string disabledScript(std::string_view id, bool disabled) {
    return JsCall("document.getElementById").quoted(id).str(disabled ? ").disabled=true;" : ").disabled=false;");
}

JavascriptElementDescriptor byId(const std::string& id) {
    return JavascriptElementDescriptor(id, JavascriptElementDescriptor::Id);
}

}  // namespace ZELK::UI::VerifyPage
