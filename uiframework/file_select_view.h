#pragma once

#include "uiframework/zelk_file_select_view.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZELK::UI {

class FileDialog;

// The file-select view. Settings are read when a dialog starts; the
// delegate is locked when it ends. `show` runs the dialog on a detached
// thread that holds the view; `showSync` on the caller's thread. `close`
// ends the dialog that opened last in the process (one for all views), as
// cancelled. Setters and close: any thread.
class ZELKFileSelectViewImpl final : public IZELKFileSelectView,
                                     public std::enable_shared_from_this<ZELKFileSelectViewImpl> {
public:
    ZELKFileSelectViewImpl() = default;
    ~ZELKFileSelectViewImpl() = default;

    // Throws std::system_error when the thread cannot be started.
    void show() override;
    // Throws std::range_error, showing nothing, for a filter that is not UTF-8.
    void showSync() override;
    void close() override;
    void setUIDelegate(std::weak_ptr<ZELKViewDelegate> delegate) override;
    void setWindowSize(float width, float height) override;
    void setShowTarget(ShowTarget target) override;

    void setFileSelectDelegate(std::weak_ptr<ZELKFileSelectViewDelegate> delegate) override;
    void setFilters(std::vector<std::string> extensions) override;
    void setMultiSelect(bool multiSelect) override;

private:
    void runDialog();
    void report(const std::vector<std::string>& paths);

    std::mutex mutex_;  // guards the three settings
    std::weak_ptr<ZELKFileSelectViewDelegate> fileSelectDelegate_;
    bool multiSelect_ = false;
    std::vector<std::string> filters_{"*"};
};

}  // namespace ZELK::UI
