/*
 * Builds each launcher screen's view from the page-view makers that setLauncherPageViews stored.
 * The stored set sits in a single mutex-guarded static cell. Each creator copies the set, takes
 * its own screen's maker, and calls it when it is not empty. Otherwise the creator falls back to
 * the matching headless view. The program can therefore choose page views at start without the
 * services knowing which kind they get.
 */
#include "updater/screens/launcher_view_creators.h"

#include "updater/screens/headless_launcher_views.h"

#include <mutex>

namespace ZELK::UI {

namespace {

// Written once by the program's start, read by every creator.
struct PageViewsCell {
    std::mutex mutex;  // guards views
    LauncherPageViews views;
};

PageViewsCell& pageViewsCell() {
    // A function-local static, so the cell is built on first use, whichever of the setter or a
    // creator comes first.
    static PageViewsCell cell;
    return cell;
}

// Returns a copy, so the lock is released before a maker runs and a maker may itself take time or
// make further screens.
LauncherPageViews pageViews() {
    std::lock_guard<std::mutex> lock(pageViewsCell().mutex);
    return pageViewsCell().views;
}

}  // namespace

// Replaces the whole set; a creator that runs before this call sees empty makers and makes
// headless views.
void setLauncherPageViews(LauncherPageViews views) {
    std::lock_guard<std::mutex> lock(pageViewsCell().mutex);
    pageViewsCell().views = std::move(views);
}

std::shared_ptr<ZELKViewRef> createLauncherUpdateView(std::weak_ptr<ZELKLauncherUpdate> model) {
    // An empty std::function tests false, so a screen left out of the set falls back to its
    // headless view.
    if (auto make = pageViews().update) return make(model);
    return createHeadlessLauncherUpdateView(std::move(model));
}

std::shared_ptr<ZELKViewRef> createLauncherUpdateNoticeView(std::weak_ptr<ZELKLauncherUpdateNotice> model) {
    if (auto make = pageViews().notice) return make(model);
    return createHeadlessLauncherUpdateNoticeView(std::move(model));
}

std::shared_ptr<ZELKViewRef> createLauncherView(std::weak_ptr<ZELKLauncher> model) {
    if (auto make = pageViews().main) return make(model);
    return createHeadlessLauncherView(std::move(model));
}

std::shared_ptr<ZELKViewRef> createLauncherSelectPathView(std::weak_ptr<ZELKLauncherSelectPath> model) {
    if (auto make = pageViews().selectPath) return make(model);
    return createHeadlessLauncherSelectPathView(std::move(model));
}

std::shared_ptr<ZELKViewRef> createLauncherInstallGameView(std::weak_ptr<ZELKLauncherInstallGame> model) {
    if (auto make = pageViews().installGame) return make(model);
    return createHeadlessLauncherInstallGameView(std::move(model));
}

std::shared_ptr<ZELKViewRef> createLauncherErrorPopupView(std::weak_ptr<ZELKLauncherErrorPopup> model) {
    if (auto make = pageViews().errorPopup) return make(model);
    return createHeadlessLauncherErrorPopupView(std::move(model));
}

}  // namespace ZELK::UI
