#pragma once

// The process-wide UI language: a tag as LocaleID parses it (language,
// optionally "-" script, optionally "_" region). "en" until setUILanguage.
// Thread-safety: guarded by a mutex; meant to be set before screens are made.

#include "core/locale_id.h"

#include <string>

namespace ZELK::UI {

std::string getUILanguage();
// Replaces the language and tells the UI library. `language` must not be null.
void setUILanguage(const char* language);
// The language parsed; throws std::invalid_argument for an empty or
// malformed tag (LocaleID's messages).
Core::LocaleID getUILocaleID();

}  // namespace ZELK::UI
