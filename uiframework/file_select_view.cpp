/*
 * Runs a FileDialog for the view and passes the outcome to its delegate, either on a detached
 * thread that holds a shared reference to the view or on the caller's thread. A process-wide weak
 * pointer records the dialog that started last. runDialog sets that pointer before running and
 * clears it afterwards only if it still points at its own dialog, so an older dialog ending does
 * not clear a newer one's entry. close closes whatever that pointer names.
 */
#include "uiframework/file_select_view.h"

#include "uiframework/file_dialog.h"

#include <thread>

namespace ZELK::UI {
namespace {

// The dialog that opened last, in the whole process; `close` ends it.
std::mutex g_openDialogMutex;  // guards g_openDialog
std::weak_ptr<FileDialog> g_openDialog;

}  // namespace

void ZELKFileSelectViewImpl::show() {
    std::shared_ptr<ZELKFileSelectViewImpl> self = shared_from_this();
    std::thread([self] {
        try {
            self->runDialog();
        } catch (const std::range_error&) {
            self->report({});  // filters that are not UTF-8: no dialog
        }
    }).detach();
}

void ZELKFileSelectViewImpl::showSync() { runDialog(); }

void ZELKFileSelectViewImpl::runDialog() {
    std::shared_ptr<FileDialog> dialog;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The dialog copies the settings under the lock, so setters called during a run affect
        // only the next one.
        dialog = std::make_shared<FileDialog>(filters_, multiSelect_);
    }
    {
        std::lock_guard<std::mutex> lock(g_openDialogMutex);
        g_openDialog = dialog;
    }
    std::vector<std::string> paths;
    try {
        paths = dialog->run();
    } catch (...) {
        std::lock_guard<std::mutex> lock(g_openDialogMutex);
        // On an exception the entry is cleared the same way and nothing is reported; the error
        // goes on to the caller, where show's thread catches range_error.
        if (g_openDialog.lock() == dialog) g_openDialog.reset();
        throw;
    }
    {
        std::lock_guard<std::mutex> lock(g_openDialogMutex);
        if (g_openDialog.lock() == dialog) g_openDialog.reset();
    }
    report(paths);
}

void ZELKFileSelectViewImpl::report(const std::vector<std::string>& paths) {
    std::shared_ptr<ZELKFileSelectViewDelegate> delegate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delegate = fileSelectDelegate_.lock();
    }
    if (!delegate) return;
    // An empty list is reported as a cancel whether the user cancelled, the dialog was closed or
    // it could not run; a delegate that is already gone gets nothing.
    if (paths.empty()) delegate->onSelectionCancelled();
    else delegate->onFilesSelected(paths);
}

void ZELKFileSelectViewImpl::close() {
    std::shared_ptr<FileDialog> dialog;
    {
        std::lock_guard<std::mutex> lock(g_openDialogMutex);
        dialog = g_openDialog.lock();
    }
    if (dialog) dialog->close();
}

void ZELKFileSelectViewImpl::setUIDelegate(std::weak_ptr<ZELKViewDelegate>) {}
void ZELKFileSelectViewImpl::setWindowSize(float, float) {}
void ZELKFileSelectViewImpl::setShowTarget(ShowTarget) {}

void ZELKFileSelectViewImpl::setFileSelectDelegate(std::weak_ptr<ZELKFileSelectViewDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    fileSelectDelegate_ = std::move(delegate);
}

void ZELKFileSelectViewImpl::setFilters(std::vector<std::string> extensions) {
    std::lock_guard<std::mutex> lock(mutex_);
    filters_ = std::move(extensions);
}

void ZELKFileSelectViewImpl::setMultiSelect(bool multiSelect) {
    std::lock_guard<std::mutex> lock(mutex_);
    multiSelect_ = multiSelect;
}

}  // namespace ZELK::UI
