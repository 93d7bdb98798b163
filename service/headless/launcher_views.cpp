/*
 * Provides a window surface for running without a display. It ignores every visibility and
 * geometry request and answers each confirmation dialog with one fixed answer. fromSettings builds
 * that answer from the settings, and process() caches it once for the whole process.
 */
#include "service/headless/launcher_views.h"

#include <algorithm>
#include <cctype>

#include "core/launcher_logger.h"
#include "platform/launcher_platform.h"

namespace ZELK::UI {

namespace {

// Every headless message goes to the shared launcher logger with a "[Headless] " prefix at the
// level the caller gives.
void logLine(int level, const std::string& text) {
    Core::Singleton<Core::LauncherLogger>::getInstance().printText(level, "[Headless] " + text);
}

// Keeps the host window's state; answers its yes/no questions.
class HeadlessSurface : public Platform::IWindowSurface {
public:
    explicit HeadlessSurface(bool confirm) : confirm_(confirm) {}
    void setVisible(bool) override {}
    void setMinimized(bool) override {}
    void setRect(const Platform::WindowRect&) override {}
    void bringToFront() override {}
    // Returns value-initialised metrics because there is no real screen to measure.
    Platform::ScreenMetrics screenMetrics() const override { return {}; }
    std::optional<int> showConfirmationDialog(const Platform::ConfirmationTexts& texts) override {
        // The result 1 selects the first button and 2 the second, and an answer is always
        // returned. With confirm_ false the result is 2, and the log line names
        // texts.secondButton.
        const int answer = confirm_ ? 1 : 2;
        logLine(0, "question \"" + texts.title + "\" answered with \"" +
                       (answer == 1 ? texts.firstButton : texts.secondButton) + "\"");
        return answer;
    }

private:
    const bool confirm_;
};

bool readConfirm(const Core::Settings& settings) {
    std::string text = settings.getString("ui.headless.confirm", "");
    // Lowercasing lets "Yes" or "CANCEL" match the words below, and the unsigned char parameter
    // keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == "confirm" || text == "yes" || text == "true") return true;
    if (text == "cancel" || text == "no" || text == "false") return false;
    // Any other text, including an empty or absent value, falls back to reading the same key as a
    // boolean that defaults to true.
    return settings.getBool("ui.headless.confirm", true);
}

}  // namespace

HeadlessAnswers HeadlessAnswers::fromSettings(const Core::Settings& settings) {
    HeadlessAnswers answers;
    answers.confirm = readConfirm(settings);
    answers.installPath = settings.getString("ui.headless.installPath", "");
    answers.pressStart = settings.getBool("ui.headless.pressStart", true);
    answers.cancelAt = settings.getString("ui.headless.cancelAt", "");
    return answers;
}

const HeadlessAnswers& HeadlessAnswers::process() {
    // This is a function-local static, initialised once in a thread-safe way from the settings as
    // they stand at the first call. Later changes to the settings are never seen.
    static const HeadlessAnswers answers = fromSettings(Core::Settings::instance());
    return answers;
}

void attachHeadlessSurface(Platform::Window& window, HeadlessAnswers answers) {
    // Only the confirm answer reaches the surface.
    window.attachSurface(std::make_shared<HeadlessSurface>(answers.confirm));
}

}  // namespace ZELK::UI
