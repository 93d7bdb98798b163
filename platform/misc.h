#pragma once

#include <string>

// Platform operations as free functions. Each block below belongs to one
// source file; add new blocks rather than mixing them.
namespace ZELK::Platform::Misc {

// ---- Localized strings (platform/misc_strings.cpp) ----------------------

// The UTF-8 text of the string whose id is the decimal number in `key`, from
// the string table of the user-interface language (locale variables: Chinese
// of TW/HK/MO is Traditional, other Chinese Simplified, a language without a
// table English). Empty when no such string exists or the key is not a number.
// Any thread; nothing is cached, the language is chosen on every call.
std::string getString(std::string key);

// ---- end of localized strings --------------------------------------------

}  // namespace ZELK::Platform::Misc
