/*
 * Holds the non-template helpers of the device pages: the address rule each of them applies, and
 * an integer reader for page arguments that cannot overflow.
 */
#include "ui/sdk/device_page_support.h"

namespace ZELK::UI::DevicePage {

SchemeRule rule() {
    SchemeRule rule;
    rule.scheme = "zelksdk";
    rule.schemeCase = LetterCase::Ignore;
    rule.host = "ui";
    rule.hostCase = LetterCase::Ignore;
    rule.buttonCase = LetterCase::Ignore;
    return rule;
}

int parseInteger(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Holding the value at 2147483648 inside the loop keeps it in long long range. After the
        // sign, "-99999999999" ends at -2147483648 and "99999999999" at 2147483647.
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) value = 2147483647LL;
    return static_cast<int>(value);
}

}  // namespace ZELK::UI::DevicePage
