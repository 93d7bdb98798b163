/*
 * Posts a step to the engine thread; when the engine refuses it, the place is logged and the step
 * dropped.
 */
#include "ui/sdk/item_work.h"

#include "core/logger.h"
#include "ui/ui_library.h"

namespace ZELK::UI::ItemWork {

void postStep(const char* where, std::function<void()> task) {
    if (!postToEngineThread(std::move(task))) Core::Logger::Log(std::string(where) + ": the engine does not run");
}

}  // namespace ZELK::UI::ItemWork
