#pragma once

// The SDK's simplest view model: a title, a text and an OK command.

#include "ui/command.h"
#include "ui/view_model.h"

#include <functional>
#include <memory>
#include <string>

namespace ZELK::UI {

class IZELKPopupModel {
public:
    virtual ICommand& getOKButtonCommand() const = 0;
    virtual std::string getTitle() = 0;
    virtual std::string getContents() = 0;

protected:
    ~IZELKPopupModel() = default;
};

// Copies share one OK command object. Not synchronised: build it on one
// thread; the command may then run on any.
class ZELKPopupModel : public IZELKPopupModel, public IViewModel {
public:
    // The OK command runs `okFunction` when it is not empty and can always run.
    ZELKPopupModel(std::string title, std::string contents, std::function<void()> okFunction);
    ZELKPopupModel(const ZELKPopupModel& other) = default;
    ZELKPopupModel& operator=(const ZELKPopupModel& other) = default;
    ~ZELKPopupModel() override = default;

    ICommand& getOKButtonCommand() const override { return *okButtonCommand; }
    std::string getTitle() override { return title; }
    std::string getContents() override { return contents; }

private:
    std::shared_ptr<CommandBase<void, void>> okButtonCommand;
    std::function<void()> okButtonFunction;  // copied with the model; no operation calls it
    std::string title;
    std::string contents;
};

}  // namespace ZELK::UI
