/*
 * Builds the launcher screens' view models. Each one wires its close, minimise and screen-specific
 * commands to its own on/can member pair through modelCommand. It also creates its observable
 * variables with their starting values and stores its fixed texts. Nothing is run during
 * construction: the commands only store the model pointer and call it later.
 */
#include "ui/launcher_view_models.h"

namespace ZELK::UI {
namespace {

// A command of two operations of `model`, dispatched through its virtual
// table so that the window model's overrides run. Holds `model` unowned: the
// model owns the command.
template <typename Model>
std::shared_ptr<ICommand> modelCommand(Model* model, void (Model::*action)(), bool (Model::*can)()) {
    // The first lambda performs the action and the second answers the can-check. The model must
    // outlive every run, because only the raw pointer is kept.
    return std::make_shared<CommandBase<void, void>>([model, action]() { (model->*action)(); },
                                                     [model, can]() { return (model->*can)(); });
}

// Makes a shared observable holding the moved initial value. The type is spelled out where a
// literal would deduce const char*, as in variable<std::string>("0"), while variable(true) deduces
// bool.
template <typename T>
std::shared_ptr<Core::ObservableVariable<T>> variable(T initial) {
    return std::make_shared<Core::ObservableVariable<T>>(std::move(initial));
}

}  // namespace

// Progress starts as the text "0" with an empty state text. Only the cancel label is fixed, and
// two commands are wired.
ZELKLauncherUpdateViewModel::ZELKLauncherUpdateViewModel(std::string cancelText)
    : progress(variable<std::string>("0")),
      stateText(variable<std::string>("")),
      closeCommand(modelCommand(this, &ZELKLauncherUpdateViewModel::onClose, &ZELKLauncherUpdateViewModel::canClose)),
      minimizeCommand(
          modelCommand(this, &ZELKLauncherUpdateViewModel::onMinimize, &ZELKLauncherUpdateViewModel::canMinimize)),
      cancelButtonText(std::move(cancelText)) {}

// spareCommand does nothing when run, and its can-check always answers false. The other four texts
// are stored verbatim.
ZELKLauncherUpdateNoticeViewModel::ZELKLauncherUpdateNoticeViewModel(std::string cancelText, std::string startText,
                                                                     std::string noticeTitleText,
                                                                     std::string noticeBody,
                                                                     std::string detailTitleText,
                                                                     std::string detailBody)
    : closeCommand(modelCommand(this, &ZELKLauncherUpdateNoticeViewModel::onClose,
                                &ZELKLauncherUpdateNoticeViewModel::canClose)),
      minimizeCommand(modelCommand(this, &ZELKLauncherUpdateNoticeViewModel::onMinimize,
                                   &ZELKLauncherUpdateNoticeViewModel::canMinimize)),
      spareCommand(std::make_shared<CommandBase<void, void>>([] {}, [] { return false; })),
      confirmCommand(modelCommand(this, &ZELKLauncherUpdateNoticeViewModel::onConfirm,
                                  &ZELKLauncherUpdateNoticeViewModel::canConfirm)),
      cancelButtonText(std::move(cancelText)),
      startButtonText(std::move(startText)),
      noticeTitle(std::move(noticeTitleText)),
      noticeText(std::move(noticeBody)),
      detailTitle(std::move(detailTitleText)),
      detailText(std::move(detailBody)) {}

// The start button starts enabled with empty text, the download info starts visible, and
// stateComplete starts false. DownloadTexts starts default-constructed. Four commands are wired.
ZELKLauncherViewModel::ZELKLauncherViewModel(std::string titleText, std::string fileUpdateText)
    : progress(variable<std::string>("0")),
      startButtonText(variable<std::string>("")),
      startButtonEnabled(variable(true)),
      stateText(variable<std::string>("")),
      downloadTexts(variable(DownloadTexts())),
      downloadInfoVisible(variable(true)),
      stateComplete(variable(false)),
      title(std::move(titleText)),
      fileUpdateButtonText(std::move(fileUpdateText)),
      closeCommand(modelCommand(this, &ZELKLauncherViewModel::onClose, &ZELKLauncherViewModel::canClose)),
      minimizeCommand(modelCommand(this, &ZELKLauncherViewModel::onMinimize, &ZELKLauncherViewModel::canMinimize)),
      startCommand(modelCommand(this, &ZELKLauncherViewModel::onStart, &ZELKLauncherViewModel::canStart)),
      fileUpdateCommand(
          modelCommand(this, &ZELKLauncherViewModel::onFileUpdate, &ZELKLauncherViewModel::canFileUpdate)) {}

// The install path, required size and free space start from the arguments and are observable. The
// labels and button texts are plain strings. Five commands are wired.
ZELKLauncherSelectPathViewModel::ZELKLauncherSelectPathViewModel(
    std::string pathLabelText, std::string browseText, std::string confirmText, std::string cancelText,
    std::string requiredSizeLabelText, std::string freeSpaceLabelText, std::string installPathText,
    std::string requiredSizeText, std::string freeSpaceText)
    : installPath(variable(std::move(installPathText))),
      requiredSize(variable(std::move(requiredSizeText))),
      freeSpace(variable(std::move(freeSpaceText))),
      closeCommand(
          modelCommand(this, &ZELKLauncherSelectPathViewModel::onClose, &ZELKLauncherSelectPathViewModel::canClose)),
      minimizeCommand(modelCommand(this, &ZELKLauncherSelectPathViewModel::onMinimize,
                                   &ZELKLauncherSelectPathViewModel::canMinimize)),
      confirmCommand(modelCommand(this, &ZELKLauncherSelectPathViewModel::onConfirm,
                                  &ZELKLauncherSelectPathViewModel::canConfirm)),
      cancelCommand(
          modelCommand(this, &ZELKLauncherSelectPathViewModel::onCancel, &ZELKLauncherSelectPathViewModel::canCancel)),
      browseCommand(
          modelCommand(this, &ZELKLauncherSelectPathViewModel::onBrowse, &ZELKLauncherSelectPathViewModel::canBrowse)),
      pathLabel(std::move(pathLabelText)),
      browseButtonText(std::move(browseText)),
      confirmButtonText(std::move(confirmText)),
      cancelButtonText(std::move(cancelText)),
      requiredSizeLabel(std::move(requiredSizeLabelText)),
      freeSpaceLabel(std::move(freeSpaceLabelText)) {}

// Close, minimise and install commands, plus two fixed texts.
ZELKLauncherInstallGameViewModel::ZELKLauncherInstallGameViewModel(std::string installText, std::string messageText)
    : closeCommand(
          modelCommand(this, &ZELKLauncherInstallGameViewModel::onClose, &ZELKLauncherInstallGameViewModel::canClose)),
      minimizeCommand(modelCommand(this, &ZELKLauncherInstallGameViewModel::onMinimize,
                                   &ZELKLauncherInstallGameViewModel::canMinimize)),
      installCommand(modelCommand(this, &ZELKLauncherInstallGameViewModel::onInstall,
                                  &ZELKLauncherInstallGameViewModel::canInstall)),
      installButtonText(std::move(installText)),
      message(std::move(messageText)) {}

// Only the message is observable. The longTextLayout flag is stored as longText, and three
// commands are wired.
ZELKLauncherErrorPopupViewModel::ZELKLauncherErrorPopupViewModel(std::string messageText, std::string buttonLabel,
                                                                 bool longTextLayout)
    : message(variable(std::move(messageText))),
      buttonText(std::move(buttonLabel)),
      closeCommand(
          modelCommand(this, &ZELKLauncherErrorPopupViewModel::onClose, &ZELKLauncherErrorPopupViewModel::canClose)),
      minimizeCommand(modelCommand(this, &ZELKLauncherErrorPopupViewModel::onMinimize,
                                   &ZELKLauncherErrorPopupViewModel::canMinimize)),
      confirmCommand(modelCommand(this, &ZELKLauncherErrorPopupViewModel::onConfirm,
                                  &ZELKLauncherErrorPopupViewModel::canConfirm)),
      longText(longTextLayout) {}

}  // namespace ZELK::UI
