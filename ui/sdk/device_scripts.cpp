/*
 * Builds JavaScript call strings for device pages through JsCall, one argument each. phoneNumber
 * joins its two parts with one space into a single quoted argument, so "82" and "1012345678"
 * become "82 1012345678".
 */
#include "ui/sdk/device_scripts.h"

#include "ui/sdk/js_call.h"

namespace ZELK::UI::DeviceScript {

std::string phoneNumber(const std::string& function, const std::string& countryCode, const std::string& number) {
    return JsCall(function).quoted(countryCode + " " + number).str();
}

std::string startTimer(int seconds) { return JsCall("startTimer").integer(seconds).str(); }

std::string flag(const char* function, bool value) { return JsCall(function).boolean(value).str(); }

std::string text(const char* function, const std::string& value) { return JsCall(function).quoted(value).str(); }

}  // namespace ZELK::UI::DeviceScript
