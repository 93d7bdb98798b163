/*
 * Keeps the single process-wide custom-scheme responder behind a mutex.
 * registerCustomSchemeHandler creates it once, rooted at the HTML resource path worked out from
 * the executable's folder. customSchemeResponder hands out shared references to it, and returns
 * null before registration.
 */
#include "uiframework/scheme_registration.h"

#include "uiframework/page_overlay.h"
#include "uiframework/resource_scheme.h"
#include "uiframework/ui_utilities.h"

#include <mutex>

namespace ZELK::UI {
namespace {

std::mutex g_responderMutex;  // guards g_responder
std::shared_ptr<const ResourceResponder> g_responder;

}  // namespace

void registerCustomSchemeHandler() {
    const std::filesystem::path root = htmlResourcePathFor((executableFolder() / "x").string());
    std::lock_guard<std::mutex> lock(g_responderMutex);
    // Only the first call creates the responder. Any holder of the returned pointer keeps it
    // alive, because ownership is shared.
    if (!g_responder) g_responder = std::make_shared<const ResourceResponder>(root, PageOverlay::instance());
}

std::shared_ptr<const ResourceResponder> customSchemeResponder() {
    std::lock_guard<std::mutex> lock(g_responderMutex);
    return g_responder;
}

}  // namespace ZELK::UI
