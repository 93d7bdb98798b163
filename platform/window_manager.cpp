/*
 * Registers the launcher's host windows by LauncherWindowType and acts on them. Show and close
 * post a message through the stored handle; hide, minimize, resize and the dialogs lock the handle
 * and call the window on the calling thread. LauncherInternalWindowManager keeps the
 * type-to-handle map under its mutex. LauncherWindowManager only forwards to a shared internal
 * instance, and getLauncherWindowManager hands out one process-wide forwarder. The std::any
 * overloads carry WindowHandle values across the interface. Every call that takes text checks that
 * all of it is UTF-8 before anything is shown.
 */
#include "platform/window_manager.h"

#include "core/launcher_logger.h"
#include "platform/wide_text.h"
#include "platform/window_input.h"

namespace ZELK::Platform {

// Only the source is locked: the object under construction is not yet visible to other threads.
LauncherInternalWindowManager::LauncherInternalWindowManager(const LauncherInternalWindowManager& other) {
    std::lock_guard<std::mutex> lock(other.mutex_);
    handles_ = other.handles_;
}

LauncherInternalWindowManager::LauncherInternalWindowManager(LauncherInternalWindowManager&& other) noexcept {
    std::lock_guard<std::mutex> lock(other.mutex_);
    handles_.swap(other.handles_);
}

LauncherInternalWindowManager& LauncherInternalWindowManager::operator=(
    const LauncherInternalWindowManager& other) {
    if (this == &other) return *this;
    // The self-check comes first because scoped_lock would lock the same mutex twice. scoped_lock
    // takes both mutexes without deadlock even when two threads assign in opposite directions.
    std::scoped_lock lock(mutex_, other.mutex_);
    handles_ = other.handles_;
    return *this;
}

LauncherInternalWindowManager& LauncherInternalWindowManager::operator=(
    LauncherInternalWindowManager&& other) noexcept {
    if (this == &other) return *this;
    std::scoped_lock lock(mutex_, other.mutex_);
    // Clearing first and then swapping leaves the source empty, as the move constructor does.
    handles_.clear();
    handles_.swap(other.handles_);
    return *this;
}

// Returns a copy, so the lock is released before anyone acts on the window. An unregistered type
// yields a default-constructed handle.
WindowHandle LauncherInternalWindowManager::getHandle(LauncherWindowType type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = handles_.find(type);
    return found == handles_.end() ? WindowHandle() : found->second;
}

void LauncherInternalWindowManager::setHandle(LauncherWindowType type, const WindowHandle& handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_[type] = handle;
}

namespace {
WindowMessage messageOf(unsigned int id) {
    WindowMessage message;
    message.id = id;
    return message;
}
}  // namespace

void LauncherInternalWindowManager::showWindow(LauncherWindowType type) {
    getHandle(type).post(messageOf(WindowMessageId::kShow));
}

void LauncherInternalWindowManager::closeWindow(LauncherWindowType type) {
    getHandle(type).post(messageOf(WindowMessageId::kEndProgram));
}

void LauncherInternalWindowManager::hideWindow(LauncherWindowType type) {
    if (auto window = getHandle(type).lock()) window->hide();
}

void LauncherInternalWindowManager::minimizeWindow(LauncherWindowType type) {
    if (auto window = getHandle(type).lock()) window->minimize();
}

void LauncherInternalWindowManager::resizeWindow(LauncherWindowType type, unsigned int width,
                                                 unsigned int height) {
    std::shared_ptr<Window> window = getHandle(type).lock();
    if (!window) return;
    const ScreenMetrics screen = window->screenMetrics();
    // DPI scaling is truncated toward zero and the window is centred. Example: dpiX 144 and width
    // 800 give 1200 px; on a 1920 px screen, x = (1920 - 1200) / 2 = 360. A window wider than the
    // screen gets a negative x.
    const int pixelWidth = static_cast<int>(screen.dpiX / 96.0 * width);
    const int pixelHeight = static_cast<int>(screen.dpiY / 96.0 * height);
    WindowRect rect;
    rect.width = pixelWidth;
    rect.height = pixelHeight;
    rect.x = (screen.width - pixelWidth) / 2;
    rect.y = (screen.height - pixelHeight) / 2;
    window->setRect(rect);
}

std::any LauncherInternalWindowManager::getHandleAny(LauncherWindowType type) {
    return std::any(getHandle(type));
}

void LauncherInternalWindowManager::setHandle(LauncherWindowType type, std::any handle) {
    // The pointer form of any_cast returns null for any other content, so a wrong type is ignored
    // instead of throwing.
    if (const WindowHandle* held = std::any_cast<WindowHandle>(&handle)) setHandle(type, *held);
}

int LauncherInternalWindowManager::showConfirmationDialog(const LauncherWindowType& type,
                                                          const std::string& title,
                                                          const std::string& instruction,
                                                          const std::string& content,
                                                          const std::string& footer,
                                                          const std::string& firstButton,
                                                          const std::string& secondButton) {
    // The value this method returns when the dialog could not be shown.
    constexpr int kCancel = 2;
    // Texts that are not UTF-8 throw std::range_error before anything shows.
    for (const std::string* text : {&title, &instruction, &content, &footer, &firstButton, &secondButton}) {
        (void)WideText::fromUtf8(*text);
    }
    std::shared_ptr<Window> window = getHandle(type).lock();
    std::optional<int> answer;
    if (window) {
        // An empty optional from the window means the dialog could not be shown, and it is treated
        // like a missing window.
        answer = window->showConfirmationDialog(
            ConfirmationTexts{title, instruction, content, footer, firstButton, secondButton});
    }
    if (!answer) {
        // A question nobody could see must not count as a yes.
        Core::Singleton<Core::LauncherLogger>::getInstance().printText(
            1, "[WindowManager] confirmation \"" + title + "\" could not be shown; answered as cancelled");
        return kCancel;
    }
    return *answer;
}

LauncherWindowManager::LauncherWindowManager()
    : internal_(std::make_shared<LauncherInternalWindowManager>()) {}

LauncherWindowManager::LauncherWindowManager(const LauncherWindowManager& other)
    : ILauncherWindowManager(), std::enable_shared_from_this<LauncherWindowManager>(),
      internal_(other.internal_) {}

LauncherWindowManager::LauncherWindowManager(LauncherWindowManager&& other) noexcept
    : ILauncherWindowManager(), std::enable_shared_from_this<LauncherWindowManager>(),
      internal_(std::move(other.internal_)) {}

LauncherWindowManager& LauncherWindowManager::operator=(const LauncherWindowManager& other) {
    internal_ = other.internal_;
    return *this;
}

LauncherWindowManager& LauncherWindowManager::operator=(LauncherWindowManager&& other) noexcept {
    if (this != &other) internal_ = std::move(other.internal_);
    return *this;
}

void LauncherWindowManager::showWindow(LauncherWindowType type) { internal_->showWindow(type); }
void LauncherWindowManager::hideWindow(LauncherWindowType type) { internal_->hideWindow(type); }
void LauncherWindowManager::minimizeWindow(LauncherWindowType type) { internal_->minimizeWindow(type); }
void LauncherWindowManager::closeWindow(LauncherWindowType type) { internal_->closeWindow(type); }

void LauncherWindowManager::resizeWindow(LauncherWindowType type, unsigned int width, unsigned int height) {
    internal_->resizeWindow(type, width, height);
}

std::any LauncherWindowManager::getHandleAny(LauncherWindowType type) {
    return internal_->getHandleAny(type);
}

void LauncherWindowManager::setHandle(LauncherWindowType type, std::any handle) {
    internal_->setHandle(type, std::move(handle));
}

int LauncherWindowManager::showConfirmationDialog(const LauncherWindowType& type, const std::string& title,
                                                  const std::string& instruction,
                                                  const std::string& content, const std::string& footer,
                                                  const std::string& firstButton,
                                                  const std::string& secondButton) {
    return internal_->showConfirmationDialog(type, title, instruction, content, footer, firstButton,
                                             secondButton);
}

// The owner is the foreground window if one is still alive, otherwise the window registered for
// `fallback`. Without either, the call returns false and shows nothing.
bool showMessageBox(LauncherWindowType fallback, const MessageBoxTexts& texts) {
    (void)WideText::fromUtf8(texts.title);
    (void)WideText::fromUtf8(texts.text);
    std::shared_ptr<Window> owner = ForegroundState::instance().get().lock();
    if (!owner) {
        const std::any handle = getLauncherWindowManager()->getHandleAny(fallback);
        if (const WindowHandle* held = std::any_cast<WindowHandle>(&handle)) owner = held->lock();
    }
    return owner && owner->showMessageBox(texts);
}

// The forwarder's internal registry is made once, so every caller shares one map.
ILauncherWindowManager* getLauncherWindowManager() {
    // Made once under the static's thread-safe initialisation; kept to the end.
    static const std::shared_ptr<LauncherWindowManager> instance = std::make_shared<LauncherWindowManager>();
    return instance.get();
}

}  // namespace ZELK::Platform
