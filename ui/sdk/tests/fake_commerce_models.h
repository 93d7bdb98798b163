#pragma once

// Models of the commerce screens for their tests, recording what they are
// asked to do.

#include "ui/sdk/purchase_popup_view.h"
#include "ui/sdk/tests/call_log.h"

#include <memory>

namespace ZELK::UI::Testing {

// Each button's command records the button's name.
class PurchasePopupModel : public IZELKIAPGooglePurchasePopupModel {
public:
    std::shared_ptr<ICommand> getOkCommand() override { return ok; }
    std::shared_ptr<ICommand> getRetryCommand() override { return retry; }
    std::shared_ptr<ICommand> getCloseCommand() override { return close; }

    CallLog log;
    std::shared_ptr<ICommand> ok = std::make_shared<RecordingCommand>(log, "ok");
    std::shared_ptr<ICommand> retry = std::make_shared<RecordingCommand>(log, "retry");
    std::shared_ptr<ICommand> close = std::make_shared<RecordingCommand>(log, "close");
};

}  // namespace ZELK::UI::Testing
