#pragma once

// Page calls shared by the phone certification and phone-number change
// pages. Every text is escaped for its literal.

#include <string>

namespace ZELK::UI::DeviceScript {

// setPhoneNumber("<country code> <number>");
std::string phoneNumber(const std::string& function, const std::string& countryCode, const std::string& number);
// startTimer(<seconds>);
std::string startTimer(int seconds);
// <function>(true|false);
std::string flag(const char* function, bool value);
// <function>("<text>");
std::string text(const char* function, const std::string& value);

}  // namespace ZELK::UI::DeviceScript
