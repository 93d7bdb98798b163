/*
 * Keeps a stack of sub-pages under itemsMutex_ and routes the web view's load hooks and page
 * addresses to whichever sub-page is on top. Each push or pop loads the new top page into this
 * root outside the lock.
 */
#include "ui/root_web_view_ui.h"

#include <utility>

namespace ZELK::UI {

ZELKRootWebViewUI::ZELKRootWebViewUI(std::shared_ptr<IZELKWebViewUIItem> firstItem) {
    pushItem(std::move(firstItem));
}

std::shared_ptr<IZELKWebViewUIItem> ZELKRootWebViewUI::top() {
    std::lock_guard<std::mutex> lock(itemsMutex_);
    return items.empty() ? nullptr : items.back();
}

void ZELKRootWebViewUI::pushItem(std::shared_ptr<IZELKWebViewUIItem> item) {
    if (!item) return;
    {
        std::lock_guard<std::mutex> lock(itemsMutex_);
        items.push_back(item);
    }
    // This runs after the lock is released because loadInto may itself push or pop.
    item->loadInto(this);
}

void ZELKRootWebViewUI::popItem() {
    std::shared_ptr<IZELKWebViewUIItem> popped;  // released outside the lock
    std::shared_ptr<IZELKWebViewUIItem> shown;
    {
        std::lock_guard<std::mutex> lock(itemsMutex_);
        // The last sub-page is never popped, so there is always a page to show.
        if (items.size() < 2) return;
        popped = std::move(items.back());
        items.pop_back();
        shown = items.back();
    }
    shown->loadInto(this);
}

int ZELKRootWebViewUI::getItemCount() {
    std::lock_guard<std::mutex> lock(itemsMutex_);
    return static_cast<int>(items.size());
}

void ZELKRootWebViewUI::onLoadStartWebViewUI() {
    if (auto item = top()) item->bind();
}

void ZELKRootWebViewUI::onLoadDoneWebViewUI() {
    if (auto item = top()) item->fill();
}

bool ZELKRootWebViewUI::onSchemeProcess(const std::string& url) {
    // top() returns a shared copy, so an item that pops itself here stays alive until its handler
    // returns.
    auto item = top();
    return item && item->onSchemeProcess(url);
}

}  // namespace ZELK::UI
