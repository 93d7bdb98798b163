#pragma once

// A web view that shows the top of a stack of sub-pages (a log-in page, a
// sign-up page over it, ...): the top sub-page loads its page into the root
// and handles the root's load hooks and page-to-native addresses.

#include "ui/web_view_ui.h"

#include <deque>
#include <memory>

namespace ZELK::UI {

class ZELKRootWebViewUI;

// A sub-page of a root web view. The root calls these on the engine thread
// (loadInto also from push and pop).
class IZELKWebViewUIItem {
public:
    // Loads the sub-page's page through the root's content loader.
    virtual void loadInto(IZELKWebViewContentLoader* loader) = 0;
    // The root's page starts loading: bind elements.
    virtual void bind() = 0;
    // The root's page has loaded: fill contents.
    virtual void fill() = 0;
    // A page-to-native address; true when handled. An item that pops itself
    // here may be destroyed by the pop: it only returns its answer after it.
    virtual bool onSchemeProcess(const std::string& url) = 0;
    virtual ~IZELKWebViewUIItem() = default;
};

// What sub-pages call on their root.
class ZELKWebViewUIItemDelegate {
public:
    virtual void pushItem(std::shared_ptr<IZELKWebViewUIItem> item) = 0;
    virtual void popItem() = 0;
    virtual int getItemCount() = 0;

protected:
    ~ZELKWebViewUIItemDelegate() = default;
};

// Thread-safety: itemsMutex_ guards the stack; a sub-page's own calls (load,
// hooks) run outside it, so a sub-page may push or pop from its handlers.
class ZELKRootWebViewUI : public ZELKWebViewUI, public ZELKWebViewUIItemDelegate {
public:
    // Pushes the first sub-page, which loads its page.
    explicit ZELKRootWebViewUI(std::shared_ptr<IZELKWebViewUIItem> firstItem);
    ~ZELKRootWebViewUI() override = default;

    // Puts a sub-page on top and loads it.
    void pushItem(std::shared_ptr<IZELKWebViewUIItem> item) override;
    // Removes the top sub-page unless it is the last, and loads the one below.
    void popItem() override;
    int getItemCount() override;

protected:
    void onLoadStartWebViewUI() override;
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::shared_ptr<IZELKWebViewUIItem> top();

    std::mutex itemsMutex_;  // guards items
    std::deque<std::shared_ptr<IZELKWebViewUIItem>> items;
};

}  // namespace ZELK::UI
