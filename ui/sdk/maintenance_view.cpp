/*
 * Builds the server-maintenance pop-up from a weakly held model. The constructor compiles the page
 * once from the model's values: title, period, message, countdown and button classes. At load
 * start each known button kind is bound to its command, and a subscriber follows the remaining
 * seconds. The kKinds table links each button kind to its label key, hide key and element path.
 */
#include "ui/sdk/maintenance_view.h"

#include "core/string_util.h"
#include "ui/html_text.h"
#include "ui/sdk/countdown.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/owner_guard.h"
#include "ui/sdk/sdk_page.h"

namespace ZELK::UI {
namespace {

// One row per button kind: its template label key, its hide-class key and its element path.
struct Kind {
    int kind;
    const char* labelKey;
    const char* hideKey;
    const char* xpath;
};

// The kinds run 1 to 3 in table order; makeBindObject indexes present by kind minus one.
constexpr Kind kKinds[] = {
    {1, "button_cancel", "button_cancel_hide_class", "/html/body/div/div/div/div[2]/button[1]"},
    {2, "button_confirm", "button_confirm_hide_class", "/html/body/div/div/div/div[2]/button[2]"},
    {3, "button_close", "button_close_hide_class", "/html/body/div/div/div/button"},
};

// This is a linear search; a kind not in the table, such as 0, gives nullptr.
const Kind* findKind(int kind) {
    for (const Kind& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

std::string pageText(const std::weak_ptr<IZELKMaintenanceModel>& model) {
    std::string html;
    std::shared_ptr<IZELKMaintenanceModel> alive = model.lock();
    // A model that is gone yields an empty string, so an empty page is loaded.
    if (!alive) return html;
    return compileSdkTemplate("server_popup", "server_popup.html", ZELKMaintenanceView::makeBindObject(*alive)).html;
}

}  // namespace

std::string ZELKMaintenanceView::buttonXPath(int kind) {
    const Kind* k = findKind(kind);
    // buttonXPath(4) gives "", which onLoadStartWebViewUI skips.
    return k ? k->xpath : "";
}

Core::ZELKJson ZELKMaintenanceView::makeBindObject(IZELKMaintenanceModel& maintenance) {
    Core::ZELKJson values = languageBindObject();
    const auto remaining = maintenance.getRemainingSeconds();
    // A missing observable counts as 0 seconds. Below 1 second the time text is empty, otherwise
    // it is formatted.
    const long long seconds = remaining ? remaining->getValue() : 0;
    values["time"] = Core::ZELKJson(seconds < 1 ? std::string() : formatCountdown(seconds));
    values["title"] = Core::ZELKJson(htmlEscape(maintenance.getTitle()));

    std::string content;
    const std::string start = maintenance.getStartTime();
    const std::string end = maintenance.getEndTime();
    // The times are plain text; the message carries markup by design.
    if (!start.empty() && !end.empty()) content = htmlEscape(start) + " ~ " + htmlEscape(end) + "<br/><br/>";
    content += maintenance.getMessage();
    // This runs after joining, so line breaks in the message become breaks too.
    convertNewlineToBr(content);
    values["content"] = Core::ZELKJson(content);

    bool present[3] = {false, false, false};
    int counted = 0;
    for (const ZELKMaintenanceButton& button : maintenance.getButtons()) {
        // The close button does not count toward the container class.
        if (button.kind != 3) ++counted;
        const Kind* k = findKind(button.kind);
        if (!k) continue;
        // The close button carries no label text; the other labels are escaped.
        values[k->labelKey] = Core::ZELKJson(button.kind == 3 ? std::string() : htmlEscape(button.text));
        values[k->hideKey] = Core::ZELKJson("");
        present[k->kind - 1] = true;
    }
    // Cancel and confirm give counted 2 and "btn btn_2". Close alone gives 0 and "hide".
    values["button_container_class"] = Core::ZELKJson(counted == 0 ? "hide" : counted == 1 ? "btn" : "btn btn_2");
    for (const Kind& k : kKinds)
        if (!present[k.kind - 1]) values[k.hideKey] = Core::ZELKJson("hide");
    return values;
}

ZELKMaintenanceView::ZELKMaintenanceView(std::weak_ptr<IZELKMaintenanceModel> maintenanceModel)
    : model(std::move(maintenanceModel)) {
    // The page is compiled only here; afterwards only the countdown follows the model.
    loadHTMLString(pageText(model), sdkPageFolder("server_popup").string());
}

ZELKMaintenanceView::~ZELKMaintenanceView() {
    // The subscriber is dropped first, so no countdown notice reaches a screen being destroyed.
    remainingSubscriber.reset();
}

void ZELKMaintenanceView::showRemaining(long long seconds) {
    const auto countdown = make_javascriptXPathElement(kCountdownXPath);
    // A positive value rewrites the countdown. Zero or less hides the element.
    if (seconds > 0) setElementProperty(countdown, formatCountdown(seconds), "innerHTML");
    else setElementProperty(countdown, "none", "style.display");
}

void ZELKMaintenanceView::onLoadStartWebViewUI() {
    WithModel(model, "ZELKMaintenanceView::onLoadStartWebViewUI", [&](IZELKMaintenanceModel& alive) {
        for (const ZELKMaintenanceButton& button : alive.getButtons()) {
            const std::string xpath = buttonXPath(button.kind);
            if (xpath.empty()) continue;
            // Held weakly: a click after the model dropped the command runs nothing.
            bindCommand(button.command, make_javascriptXPathElement(xpath), {});
        }
        remainingSubscriber = Core::ChangeVariableSubscriber<long long>::create(
            alive.getRemainingSeconds(),
            weakSubscription<long long>(weakOwner<ZELKMaintenanceView>(this), "ZELKMaintenanceView countdown",
                                        [](ZELKMaintenanceView& view, const long long& seconds) {
                                            // The view is held weakly, so a notice after the
                                            // screen is gone does nothing.
                                            view.showRemaining(seconds);
                                        }));
        // This pushes the current value at once instead of waiting for the first change.
        remainingSubscriber->update();
    });
}

void ZELKMaintenanceView::onLoadDoneWebViewUI() {
    WithModel(model, "ZELKMaintenanceView::onLoadDoneWebViewUI", [](IZELKMaintenanceModel& alive) { alive.onPageLoaded(); });
}

}  // namespace ZELK::UI
