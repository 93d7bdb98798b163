#pragma once

// Public interface of the UI framework library: the file-open dialog behind
// the library's view interface. Paths and extensions are UTF-8.

#include "uiframework/zelk_view.h"

#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI {

// Receives a file-select view's result, on the thread that ran the dialog.
class ZELKFileSelectViewDelegate {
public:
    // At least one file; full paths in the dialog's order.
    virtual void onFilesSelected(std::vector<std::string> paths) = 0;
    // Cancelled, closed, or the dialog could not run.
    virtual void onSelectionCancelled() = 0;

protected:
    ~ZELKFileSelectViewDelegate() = default;
};

class IZELKFileSelectView : public IZELKView {
public:
    virtual void setFileSelectDelegate(std::weak_ptr<ZELKFileSelectViewDelegate> delegate) = 0;
    // Extensions without the dot; {"*"} offers every file.
    virtual void setFilters(std::vector<std::string> extensions) = 0;
    virtual void setMultiSelect(bool multiSelect) = 0;

protected:
    ~IZELKFileSelectView() = default;
};

// A new file-select view: filters {"*"}, one file.
std::shared_ptr<IZELKFileSelectView> createFileSelectViewDialog();

}  // namespace ZELK::UI
