/*
 * Hands the updater's UI start on to the library's own initializer.
 */
#include "updater/program_ui.h"
#include "uiframework/zelk_ui_exports.h"

namespace ZELK::Updater {

void startUILibrary() { UI::InitUILibrary(); }

}  // namespace ZELK::Updater
