/*
 * Builds the popup model's shared OK command around the given function; its can-run check always
 * answers true.
 */
#include "ui/popup_model.h"

#include <utility>

namespace ZELK::UI {

ZELKPopupModel::ZELKPopupModel(std::string titleText, std::string contentsText, std::function<void()> okFunction)
    : okButtonCommand(std::make_shared<CommandBase<void, void>>(
          [ok = std::move(okFunction)]() {
              // An empty function makes OK do nothing.
              if (ok) ok();
          },
          []() { return true; })),
      title(std::move(titleText)),
      contents(std::move(contentsText)) {}

}  // namespace ZELK::UI
