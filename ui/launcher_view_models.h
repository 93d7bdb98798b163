/*
 * Declares, for each launcher screen, an interface of getters the screen reads and a class that
 * implements those getters from its own fields while leaving every on-action and can-action pure
 * virtual. A window model derives from that class and supplies getPagePath and the operations, so
 * it decides both the page and what each button does. Values that change while a screen is up are
 * observable variables handed out as shared pointers the screen may keep. Fixed texts come back as
 * string copies. Commands come back as references into objects the view model keeps in its own
 * fields.
 */
#pragma once

// The view models of the launcher's six screens: state as observable
// variables, texts as strings, and every button a command made of two of the
// model's own virtual operations (action and can-action), so that a window
// model derived from it decides what each button does. The screen holds the
// view model weakly.
//
// Thread-safety: variables are thread-safe (observable.h); texts are fixed at
// construction. Commands call the window model on whatever thread runs them
// (the UI thread for page buttons).

#include "ui/command.h"
#include "ui/observable.h"
#include "ui/view_model.h"

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ZELK::UI {

using StringVariable = Core::ObservableVariable<std::string>;
using BoolVariable = Core::ObservableVariable<bool>;
// Two lines of the download box, each a bold part and a plain part.
using DownloadTexts = std::tuple<std::string, std::string, std::string, std::string>;
using DownloadTextsVariable = Core::ObservableVariable<DownloadTexts>;

// Inherited by every screen interface next to IViewModel, so a screen can ask any of the six
// models for its page through one base; the window models build that path from the program folder,
// a page name and the UI language.
class IZELKLauncherBaseViewModel {
public:
    // The page the screen loads; supplied by the window model.
    virtual std::string getPagePath() = 0;
    // Virtual, so a window model deleted through this base runs its own destructor as well.
    virtual ~IZELKLauncherBaseViewModel() = default;
};

// ---- the updater's progress screen ----

class IZELKLauncherUpdateViewModel : public IViewModel, public IZELKLauncherBaseViewModel {
public:
    virtual ICommand& getCloseCommand() = 0;
    virtual ICommand& getMinimizeCommand() = 0;
    // The window model passes the percent already formatted as text, and the screen receives that
    // string unchanged.
    virtual std::shared_ptr<StringVariable> getProgress() = 0;
    virtual std::shared_ptr<StringVariable> getStateText() = 0;
    virtual std::string getCancelButtonText() = 0;
};

// Owns two variables and two commands; a window model derived from it must implement onClose,
// onMinimize and both can-checks before it can be built.
class ZELKLauncherUpdateViewModel : public IZELKLauncherUpdateViewModel {
public:
    // The cancel text is stored once; getCancelButtonText returns a copy on each call, and nothing
    // in this class changes it afterwards.
    explicit ZELKLauncherUpdateViewModel(std::string cancelText);

    // The reference points into the object closeCommand holds and stays valid only while this view
    // model lives; because the screen holds the model weakly, it must not keep the reference past
    // that.
    ICommand& getCloseCommand() override { return *closeCommand; }
    ICommand& getMinimizeCommand() override { return *minimizeCommand; }
    std::shared_ptr<StringVariable> getProgress() override { return progress; }
    std::shared_ptr<StringVariable> getStateText() override { return stateText; }
    std::string getCancelButtonText() override { return cancelButtonText; }

    // Pure here: the derived window model decides what a press does and whether the button may
    // run.
    virtual void onClose() = 0;
    virtual void onMinimize() = 0;
    virtual bool canClose() = 0;
    virtual bool canMinimize() = 0;

private:
    std::shared_ptr<StringVariable> progress;   // "0"
    std::shared_ptr<StringVariable> stateText;  // ""
    std::shared_ptr<ICommand> closeCommand;
    std::shared_ptr<ICommand> minimizeCommand;
    std::string cancelButtonText;
};

// ---- the release notice ----

class IZELKLauncherUpdateNoticeViewModel : public IViewModel, public IZELKLauncherBaseViewModel {
public:
    virtual ICommand& getCloseCommand() = 0;
    virtual ICommand& getMinimizeCommand() = 0;
    virtual ICommand& getSpareCommand() = 0;
    virtual ICommand& getConfirmCommand() = 0;
    virtual std::string getCancelButtonText() = 0;
    virtual std::string getStartButtonText() = 0;
    virtual std::string getNoticeTitle() = 0;
    virtual std::string getNoticeText() = 0;
    virtual std::string getDetailTitle() = 0;
    // HTML by design.
    virtual std::string getDetailText() = 0;
};

// Holds nothing observable: every text is fixed at construction, so the notice cannot change once
// built, and only the four commands react to the user.
class ZELKLauncherUpdateNoticeViewModel : public IZELKLauncherUpdateNoticeViewModel {
public:
    // Parameters follow the order of the getters; the release-notice window model passes its close
    // and confirm button texts as cancelText and startText, so the start button text labels the
    // confirm button.
    ZELKLauncherUpdateNoticeViewModel(std::string cancelText, std::string startText, std::string noticeTitleText,
                                      std::string noticeBody, std::string detailTitleText, std::string detailBody);

    // The top close button and the bottom cancel button share this command.
    ICommand& getCloseCommand() override { return *closeCommand; }
    ICommand& getMinimizeCommand() override { return *minimizeCommand; }
    // No screen uses it: a command that never can run.
    ICommand& getSpareCommand() override { return *spareCommand; }
    ICommand& getConfirmCommand() override { return *confirmCommand; }
    std::string getCancelButtonText() override { return cancelButtonText; }
    std::string getStartButtonText() override { return startButtonText; }
    std::string getNoticeTitle() override { return noticeTitle; }
    std::string getNoticeText() override { return noticeText; }
    std::string getDetailTitle() override { return detailTitle; }
    std::string getDetailText() override { return detailText; }

    virtual void onClose() = 0;
    virtual void onMinimize() = 0;
    virtual void onConfirm() = 0;
    virtual bool canClose() = 0;
    virtual bool canMinimize() = 0;
    virtual bool canConfirm() = 0;

private:
    std::shared_ptr<ICommand> closeCommand;
    std::shared_ptr<ICommand> minimizeCommand;
    std::shared_ptr<ICommand> spareCommand;
    std::shared_ptr<ICommand> confirmCommand;
    std::string cancelButtonText;
    std::string startButtonText;
    std::string noticeTitle;
    std::string noticeText;
    std::string detailTitle;
    std::string detailText;
};

// ---- the main launcher screen ----

class IZELKLauncherViewModel : public IViewModel, public IZELKLauncherBaseViewModel {
public:
    // (image address, link)
    using Banner = std::pair<std::string, std::string>;

    virtual ICommand& getCloseCommand() = 0;
    virtual ICommand& getMinimizeCommand() = 0;
    virtual ICommand& getStartCommand() = 0;
    virtual ICommand& getFileUpdateCommand() = 0;
    virtual std::shared_ptr<StringVariable> getProgress() = 0;
    // Unlike the fixed labels of the other screens, the start button's text and enabled state are
    // variables, so the window model can relabel or disable the button while the screen is open.
    virtual std::shared_ptr<StringVariable> getStartButtonText() = 0;
    virtual std::shared_ptr<BoolVariable> getStartButtonEnabled() = 0;
    virtual std::shared_ptr<StringVariable> getStateText() = 0;
    // One variable holds all four strings, so a single setValue replaces both lines together and
    // an observer never sees one line updated without the other.
    virtual std::shared_ptr<DownloadTextsVariable> getDownloadTexts() = 0;
    virtual std::shared_ptr<BoolVariable> getDownloadInfoVisible() = 0;
    virtual std::shared_ptr<BoolVariable> getStateComplete() = 0;
    virtual std::string getTitle() = 0;
    virtual std::string getFileUpdateButtonText() = 0;
    // The banner list is left to the window model, which must store it; this class adds no
    // storage, so ZELKLauncherViewModel stays abstract for these three as well as for its eight
    // operations.
    virtual bool hasNoBanners() = 0;
    virtual void addBanner(std::string imageAddress, std::string link) = 0;
    virtual std::vector<Banner> getBanners() = 0;
};

// Seven variables for values that change while the screen is open, two fixed texts, and four
// commands: the two title-bar buttons, the start button and the file-update button.
class ZELKLauncherViewModel : public IZELKLauncherViewModel {
public:
    // Only the title and the file-update label come from outside; every variable starts at the
    // value written beside its field.
    ZELKLauncherViewModel(std::string titleText, std::string fileUpdateText);

    ICommand& getCloseCommand() override { return *closeCommand; }
    ICommand& getMinimizeCommand() override { return *minimizeCommand; }
    ICommand& getStartCommand() override { return *startCommand; }
    ICommand& getFileUpdateCommand() override { return *fileUpdateCommand; }
    std::shared_ptr<StringVariable> getProgress() override { return progress; }
    std::shared_ptr<StringVariable> getStartButtonText() override { return startButtonText; }
    std::shared_ptr<BoolVariable> getStartButtonEnabled() override { return startButtonEnabled; }
    std::shared_ptr<StringVariable> getStateText() override { return stateText; }
    std::shared_ptr<DownloadTextsVariable> getDownloadTexts() override { return downloadTexts; }
    std::shared_ptr<BoolVariable> getDownloadInfoVisible() override { return downloadInfoVisible; }
    std::shared_ptr<BoolVariable> getStateComplete() override { return stateComplete; }
    std::string getTitle() override { return title; }
    std::string getFileUpdateButtonText() override { return fileUpdateButtonText; }

    virtual void onClose() = 0;
    virtual void onMinimize() = 0;
    virtual void onStart() = 0;
    virtual void onFileUpdate() = 0;
    virtual bool canClose() = 0;
    virtual bool canMinimize() = 0;
    virtual bool canStart() = 0;
    virtual bool canFileUpdate() = 0;

private:
    std::shared_ptr<StringVariable> progress;             // "0"
    std::shared_ptr<StringVariable> startButtonText;      // ""
    std::shared_ptr<BoolVariable> startButtonEnabled;     // true
    std::shared_ptr<StringVariable> stateText;            // ""
    // The window model fills it as processed.second, processed.first, total.second, total.first,
    // so the first two strings form one line and the last two the other.
    std::shared_ptr<DownloadTextsVariable> downloadTexts; // four empty texts
    std::shared_ptr<BoolVariable> downloadInfoVisible;    // true
    std::shared_ptr<BoolVariable> stateComplete;          // false
    std::string title;
    std::string fileUpdateButtonText;
    std::shared_ptr<ICommand> closeCommand;
    std::shared_ptr<ICommand> minimizeCommand;
    std::shared_ptr<ICommand> startCommand;
    std::shared_ptr<ICommand> fileUpdateCommand;
};

// ---- the install-path page ----

class IZELKLauncherSelectPathViewModel : public IViewModel, public IZELKLauncherBaseViewModel {
public:
    virtual ICommand& getCloseCommand() = 0;
    virtual ICommand& getMinimizeCommand() = 0;
    virtual ICommand& getConfirmCommand() = 0;
    virtual ICommand& getCancelCommand() = 0;
    virtual ICommand& getBrowseCommand() = 0;
    // These three variables are rewritten together each time a usable folder is chosen: the full
    // install path, the required size text and the free space text.
    virtual std::shared_ptr<StringVariable> getInstallPath() = 0;
    virtual std::shared_ptr<StringVariable> getRequiredSize() = 0;
    virtual std::shared_ptr<StringVariable> getFreeSpace() = 0;
    virtual std::string getPathLabel() = 0;
    virtual std::string getBrowseButtonText() = 0;
    virtual std::string getConfirmButtonText() = 0;
    virtual std::string getCancelButtonText() = 0;
    virtual std::string getRequiredSizeLabel() = 0;
    virtual std::string getFreeSpaceLabel() = 0;
};

// Every text the page shows, including the starting values of the three variables, comes through
// the constructor, so the page is complete before show. There are five commands, one per button.
class ZELKLauncherSelectPathViewModel : public IZELKLauncherSelectPathViewModel {
public:
    // installPathText, requiredSizeText and freeSpaceText become the first values of the three
    // variables; the six other texts stay fixed for the model's life.
    ZELKLauncherSelectPathViewModel(std::string pathLabelText, std::string browseText, std::string confirmText,
                                    std::string cancelText, std::string requiredSizeLabelText,
                                    std::string freeSpaceLabelText, std::string installPathText,
                                    std::string requiredSizeText, std::string freeSpaceText);

    ICommand& getCloseCommand() override { return *closeCommand; }
    ICommand& getMinimizeCommand() override { return *minimizeCommand; }
    ICommand& getConfirmCommand() override { return *confirmCommand; }
    ICommand& getCancelCommand() override { return *cancelCommand; }
    ICommand& getBrowseCommand() override { return *browseCommand; }
    std::shared_ptr<StringVariable> getInstallPath() override { return installPath; }
    std::shared_ptr<StringVariable> getRequiredSize() override { return requiredSize; }
    std::shared_ptr<StringVariable> getFreeSpace() override { return freeSpace; }
    std::string getPathLabel() override { return pathLabel; }
    std::string getBrowseButtonText() override { return browseButtonText; }
    std::string getConfirmButtonText() override { return confirmButtonText; }
    std::string getCancelButtonText() override { return cancelButtonText; }
    std::string getRequiredSizeLabel() override { return requiredSizeLabel; }
    std::string getFreeSpaceLabel() override { return freeSpaceLabel; }

    virtual void onClose() = 0;
    virtual void onMinimize() = 0;
    virtual void onConfirm() = 0;
    virtual void onCancel() = 0;
    virtual void onBrowse() = 0;
    virtual bool canClose() = 0;
    virtual bool canMinimize() = 0;
    virtual bool canConfirm() = 0;
    virtual bool canCancel() = 0;
    virtual bool canBrowse() = 0;

private:
    std::shared_ptr<StringVariable> installPath;
    std::shared_ptr<StringVariable> requiredSize;
    std::shared_ptr<StringVariable> freeSpace;
    std::shared_ptr<ICommand> closeCommand;
    std::shared_ptr<ICommand> minimizeCommand;
    std::shared_ptr<ICommand> confirmCommand;
    std::shared_ptr<ICommand> cancelCommand;
    std::shared_ptr<ICommand> browseCommand;
    std::string pathLabel;
    std::string browseButtonText;
    std::string confirmButtonText;
    std::string cancelButtonText;
    std::string requiredSizeLabel;
    std::string freeSpaceLabel;
};

// ---- the install confirmation ----

class IZELKLauncherInstallGameViewModel : public IViewModel, public IZELKLauncherBaseViewModel {
public:
    virtual ICommand& getCloseCommand() = 0;
    virtual ICommand& getMinimizeCommand() = 0;
    virtual ICommand& getInstallCommand() = 0;
    virtual std::string getInstallButtonText() = 0;
    virtual std::string getMessage() = 0;
};

// The smallest screen: one message, one button label and three commands, with no variables, so
// nothing on it changes after construction.
class ZELKLauncherInstallGameViewModel : public IZELKLauncherInstallGameViewModel {
public:
    // installText labels the install button and messageText is the body the page shows.
    ZELKLauncherInstallGameViewModel(std::string installText, std::string messageText);

    ICommand& getCloseCommand() override { return *closeCommand; }
    ICommand& getMinimizeCommand() override { return *minimizeCommand; }
    ICommand& getInstallCommand() override { return *installCommand; }
    std::string getInstallButtonText() override { return installButtonText; }
    std::string getMessage() override { return message; }

    virtual void onClose() = 0;
    virtual void onMinimize() = 0;
    virtual void onInstall() = 0;
    virtual bool canClose() = 0;
    virtual bool canMinimize() = 0;
    virtual bool canInstall() = 0;

private:
    std::shared_ptr<ICommand> closeCommand;
    std::shared_ptr<ICommand> minimizeCommand;
    std::shared_ptr<ICommand> installCommand;
    std::string installButtonText;
    std::string message;
};

// ---- the error popup ----

class IZELKLauncherErrorPopupViewModel : public IViewModel, public IZELKLauncherBaseViewModel {
public:
    virtual ICommand& getCloseCommand() = 0;
    virtual ICommand& getMinimizeCommand() = 0;
    virtual ICommand& getConfirmCommand() = 0;
    // Unlike every other screen's body text, the message is a variable, so an open popup can show
    // a new message without being rebuilt.
    virtual std::shared_ptr<StringVariable> getMessage() = 0;
    virtual std::string getButtonText() = 0;
    // Returns the constructor's longTextLayout unchanged; the page reads it to choose the layout
    // for the message.
    virtual bool isLongText() = 0;
};

// Holds the message variable, the fixed button label and the layout flag; its three commands run
// the derived window model's close, minimize and confirm.
class ZELKLauncherErrorPopupViewModel : public IZELKLauncherErrorPopupViewModel {
public:
    // messageText is only the starting value of the message variable, while buttonLabel and
    // longTextLayout stay fixed.
    ZELKLauncherErrorPopupViewModel(std::string messageText, std::string buttonLabel, bool longTextLayout);

    ICommand& getCloseCommand() override { return *closeCommand; }
    ICommand& getMinimizeCommand() override { return *minimizeCommand; }
    ICommand& getConfirmCommand() override { return *confirmCommand; }
    std::shared_ptr<StringVariable> getMessage() override { return message; }
    std::string getButtonText() override { return buttonText; }
    bool isLongText() override { return longText; }

    virtual void onClose() = 0;
    virtual void onMinimize() = 0;
    virtual void onConfirm() = 0;
    virtual bool canClose() = 0;
    virtual bool canMinimize() = 0;
    virtual bool canConfirm() = 0;

private:
    std::shared_ptr<StringVariable> message;
    std::string buttonText;
    std::shared_ptr<ICommand> closeCommand;
    std::shared_ptr<ICommand> minimizeCommand;
    std::shared_ptr<ICommand> confirmCommand;
    bool longText;
};

}  // namespace ZELK::UI
