#pragma once

// The custom scheme's registration: InitUILibrary registers the responder
// once; the engine's request worker asks for it on every scheme or made-up-
// host request and refuses them while none is registered (as the engine
// cancels a scheme nobody registered). Thread-safe.

#include <memory>

namespace ZELK::UI {

class ResourceResponder;

// Registers the responder over getLocalHTMLResourcePath() and the
// process-wide page overlay; a second call changes nothing.
void registerCustomSchemeHandler();
// The registered responder, or null.
std::shared_ptr<const ResourceResponder> customSchemeResponder();

}  // namespace ZELK::UI
