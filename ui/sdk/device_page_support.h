#pragma once

// Helpers of the device-management screens' hooks.

#include "core/logger.h"
#include "core/string_util.h"
#include "core/url.h"
#include "ui/command.h"
#include "ui/javascript_literal.h"

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace ZELK::UI::DevicePage {

// A page message of these screens: scheme "zelksdk" and host "ui", both
// compared ignoring letter case; its button and further keys as they stand
// in the address (not decoded).
class Message {
public:
    explicit Message(const std::string& url) : url_(url) {
        using Core::StringUtil;
        isUi_ = StringUtil::isEqualCaseInSensitive(url_.getScheme(), std::string("zelksdk")) &&
                StringUtil::isEqualCaseInSensitive(url_.getHost(), std::string("ui"));
        if (isUi_) button_ = url_.getQueryParameter("button");
    }

    bool isUiMessage() const { return isUi_; }
    const std::string& button() const { return button_; }
    // The button compared ignoring letter case.
    bool is(const char* name) const { return Core::StringUtil::isEqualCaseInSensitive(button_, std::string(name)); }
    // Empty when absent.
    std::string value(const std::string& key) const { return url_.getQueryParameter(key); }

private:
    Core::URL url_;
    bool isUi_ = false;
    std::string button_;
};

// A page's integer argument read as the C library's atoi reads it (leading
// blanks, a sign, then digits; 0 when no digit leads), with values beyond
// int's range held at its limits instead of overflowing.
inline int parseInteger(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) value = 2147483647LL;
    return static_cast<int>(value);
}

// A double-quoted JavaScript literal of `text`; the page receives the same
// text.
inline std::string quoted(const std::string& text) { return "\"" + jsonStringBody(text) + "\""; }

// Runs a hook body and catches what it throws: the hooks run on the engine
// thread and subscriptions on the model's threads, where an exception must
// not escape. Only the place is logged (the texts may carry personal data).
template <typename Body>
void guarded(const char* where, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        Core::Logger::Log(std::string(where) + ": stopped by an exception");
    }
}

// The same for a page message: its answer, false after an exception.
template <typename Body>
bool guardedAnswer(const char* where, Body&& body) noexcept {
    bool answer = false;
    guarded(where, [&] { answer = body(); });
    return answer;
}

// The outcome of one page message: the button's name when the screen knows
// it, never the message's values.
inline void logMessage(const char* screen, const char* button, bool answer) {
    Core::Logger::Log(std::string(screen) + ": button " + button + (answer ? " handled" : " not handled"));
}

// One row of a screen's button table: the name, compared ignoring letter
// case, and what it does; `run` returns the answer to the page.
template <typename Model>
struct Button {
    const char* name;
    std::function<bool(Model& model, const Message& message)> run;
};

// Answers a page message by the first row whose name matches: false for a
// message that is not scheme "zelksdk" with host "ui", for a model that is
// gone, for a name outside the table and after an exception.
template <typename Model>
bool answerButton(const char* screen, const std::string& url, const std::weak_ptr<Model>& model,
                  std::initializer_list<Button<Model>> table) {
    return guardedAnswer(screen, [&] {
        const Message message(url);
        if (!message.isUiMessage()) return false;
        std::shared_ptr<Model> alive = model.lock();
        if (!alive) return false;
        for (const Button<Model>& button : table) {
            if (!message.is(button.name)) continue;
            const bool answer = button.run(*alive, message);
            logMessage(screen, button.name, answer);
            return answer;
        }
        logMessage(screen, "unknown", false);
        return false;
    });
}

// A row that calls an action of the model and answers true.
template <typename Model>
Button<Model> action(const char* name, void (Model::*call)()) {
    return {name, [call](Model& model, const Message&) {
                (model.*call)();
                return true;
            }};
}

// A row that runs a command of the model (fetched once for canExcute and
// once more for excute) and answers true, also when it may not run.
template <typename Model>
Button<Model> command(const char* name, ICommand& (Model::*getter)()) {
    return {name, [getter](Model& model, const Message&) {
                if ((model.*getter)().canExcute()) (model.*getter)().excute();
                return true;
            }};
}

}  // namespace ZELK::UI::DevicePage
