#include "core/web_address.h"

#include <algorithm>
#include <cctype>

namespace ZELK::Core {

bool isWebAddress(const std::string& address) {
    std::string head = address.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t hostStart = 0;
    if (head.rfind("https://", 0) == 0) hostStart = 8;
    else if (head.rfind("http://", 0) == 0) hostStart = 7;
    else return false;
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7f) return false;  // a blank or control character could split or hide parts
    }
    const std::size_t hostEnd = address.find_first_of("/?#", hostStart);
    std::string authority = address.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (const std::size_t colon = authority.rfind(':'); colon != std::string::npos && authority.find(']') == std::string::npos) {
        authority.erase(colon);
    }
    return !authority.empty();
}

}  // namespace ZELK::Core
