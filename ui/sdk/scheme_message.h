#pragma once

// A page-to-native address as the SDK screens read it: the scheme, the host
// and the "button" key, compared by the rule of the screen that owns the
// page. Values are taken exactly as they stand in the address; decoded()
// percent-decodes once, copying a "%" without two hex digits after it as it
// stands. Plain value type; not synchronised.

#include "core/url.h"

#include <string>
#include <string_view>

namespace ZELK::UI {

enum class LetterCase { Exact, Ignore };

// What a screen checks of an address before it reads the button. An empty
// scheme or host is not checked.
struct SchemeRule {
    std::string scheme;
    LetterCase schemeCase = LetterCase::Exact;
    std::string host;
    LetterCase hostCase = LetterCase::Exact;
    LetterCase buttonCase = LetterCase::Exact;

    // "zelksdk" and "ui", everything byte for byte.
    static SchemeRule appExact();
    // "zelksdk" in any letter case, the host not read, buttons in any case.
    static SchemeRule appAnyCase();
};

bool sameText(std::string_view a, std::string_view b, LetterCase letterCase);

class SchemeMessage {
public:
    SchemeMessage(const std::string& url, SchemeRule rule);

    // Whether scheme and host pass the rule.
    bool accepted() const { return accepted_; }
    // The "button" value as it stands; empty when absent.
    const std::string& button() const { return button_; }
    // accepted() and the button equals `name` by the rule's letter case.
    bool isButton(std::string_view name) const;
    // A query value as it stands in the address; empty when absent.
    std::string value(const std::string& key) const { return url_.getQueryParameter(key); }
    // A query value percent-decoded once.
    std::string decoded(const std::string& key) const;
    const Core::URL& url() const { return url_; }

    // For the debug log: scheme, host, button and the address's length; no
    // query value other than the button.
    std::string describe() const;

private:
    Core::URL url_;
    SchemeRule rule_;
    std::string button_;
    std::size_t length_;
    bool accepted_;
};

// Logs "<screen>: <message description> -> <outcome>".
void logSchemeMessage(std::string_view screen, const SchemeMessage& message, std::string_view outcome);

// A non-negative decimal index of at most 9 digits, nothing else; -1 for any
// other text. For "index" values that pick an entry of a list.
int parseIndex(std::string_view text);

}  // namespace ZELK::UI
